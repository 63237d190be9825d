/*
 * Builds the caps and tag lists that describe a recording to GStreamer, out of what the library
 * knows of its streams and format. CapsForStream takes the video or audio branch by the stream's
 * type; StreamTags later reads the codec back out of finished caps, so it depends on the media
 * type names chosen here. The caller owns each list or caps returned.
 */
#include "stream_caps.h"

#include <gst/pbutils/pbutils.h>

#include <string>

namespace zrsp_gst {

namespace {
GstCaps* VideoCaps(const rec::VideoStreamInfo& v) {
    // Whole frames with their headers: decodebin needs no parser behind us.
    GstCaps* caps =
        gst_caps_new_simple("video/mpeg", "mpegversion", G_TYPE_INT, 4, "systemstream",
                            G_TYPE_BOOLEAN, FALSE, "parsed", G_TYPE_BOOLEAN, TRUE, nullptr);
    // An unknown size is left out rather than stated as 0, which downstream would take at its
    // word.
    if (v.width > 0 && v.height > 0)
        gst_caps_set_simple(caps, "width", G_TYPE_INT, static_cast<gint>(v.width), "height",
                            G_TYPE_INT, static_cast<gint>(v.height), nullptr);
    // Caps fractions hold gint values, so a rate beyond that range is left out instead of being
    // mangled by the casts.
    if (v.frameRate.num > 0 && v.frameRate.den > 0 && v.frameRate.num <= G_MAXINT &&
        v.frameRate.den <= G_MAXINT) {
        gint num = static_cast<gint>(v.frameRate.num), den = static_cast<gint>(v.frameRate.den);
        // Brings the rate to lowest terms: 12500/1000 has the divisor 500 and becomes 25/2.
        const gint divisor = gst_util_greatest_common_divisor(num, den);
        gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, num / divisor, den / divisor,
                            nullptr);
    }
    if (v.pixelAspect.num > 0 && v.pixelAspect.den > 0 && v.pixelAspect.num <= G_MAXINT &&
        v.pixelAspect.den <= G_MAXINT)
        gst_caps_set_simple(caps, "pixel-aspect-ratio", GST_TYPE_FRACTION,
                            static_cast<gint>(v.pixelAspect.num),
                            static_cast<gint>(v.pixelAspect.den), nullptr);
    if (!v.codecData.empty()) {
        GstBuffer* data = gst_buffer_new_memdup(v.codecData.data(), v.codecData.size());
        gst_caps_set_simple(caps, "codec_data", GST_TYPE_BUFFER, data, nullptr);
        // The caps hold a reference of their own, so this one is given back.
        gst_buffer_unref(data);
    }
    return caps;
}

GstCaps* AudioCaps(const rec::AudioStreamInfo& a) {
    GstCaps* caps = nullptr;
    // A new codec needs a case here: caps starts out null, and the calls after the switch work on
    // it.
    switch (a.codec) {
    case rec::AudioCodec::kPcmMulaw: caps = gst_caps_new_empty_simple("audio/x-mulaw"); break;
    case rec::AudioCodec::kPcmAlaw: caps = gst_caps_new_empty_simple("audio/x-alaw"); break;
    case rec::AudioCodec::kPcmU8:
    case rec::AudioCodec::kPcmS16le:
        caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING,
                                   a.codec == rec::AudioCodec::kPcmU8 ? "U8" : "S16LE", "layout",
                                   G_TYPE_STRING, "interleaved", nullptr);
        break;
    }
    gst_caps_set_simple(caps, "rate", G_TYPE_INT, static_cast<gint>(a.sampleRate), "channels",
                        G_TYPE_INT, static_cast<gint>(a.channels), nullptr);
    // Raw audio of more than two channels needs a channel-mask in its caps; 0 says that the
    // channels have no speaker positions. Mu-law and A-law caps go without one.
    if (a.channels > 2 && gst_structure_has_name(gst_caps_get_structure(caps, 0), "audio/x-raw"))
        gst_caps_set_simple(caps, "channel-mask", GST_TYPE_BITMASK, static_cast<guint64>(0),
                            nullptr);
    return caps;
}
}  // namespace

GstCaps* CapsForStream(const rec::StreamInfo& stream) {
    return stream.type == rec::MediaType::kVideo ? VideoCaps(stream.video)
                                                 : AudioCaps(stream.audio);
}

GstTagList* StreamTags(GstCaps* caps) {
    GstTagList* tags = gst_tag_list_new_empty();
    const bool video =
        g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "video/");
    gst_pb_utils_add_codec_description_to_tag_list(
        tags, video ? GST_TAG_VIDEO_CODEC : GST_TAG_AUDIO_CODEC, caps);
    // Stream scope, because the codec holds for one pad only, while the recording's tags below are
    // global.
    gst_tag_list_set_scope(tags, GST_TAG_SCOPE_STREAM);
    return tags;
}

GstTagList* RecordingTags(rec::Format format, rec::ClockSource clock,
                          std::optional<int64_t> originUtcUs, bool startGiven) {
    GstTagList* tags = gst_tag_list_new_empty();
    const std::string container =
        std::string("ZrStreamParser recording, ") + rec::FormatName(format);
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_CONTAINER_FORMAT, container.c_str(),
                     nullptr);
    // Time codes tell the time of day but not the date; without a start
    // time given, the layer's date is 1970-01-01 and says nothing.
    const bool dated = clock == rec::ClockSource::kRecorder || clock == rec::ClockSource::kCaller ||
                       (clock == rec::ClockSource::kTimeCode && startGiven);
    if (dated && originUtcUs) {
        // The result may be null for a time that cannot be represented; the date tag is then left
        // out.
        GstDateTime* start = gst_date_time_new_from_unix_epoch_utc_usecs(*originUtcUs);
        if (start) {
            gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_DATE_TIME, start, nullptr);
            gst_date_time_unref(start);
        }
    }
    gst_tag_list_set_scope(tags, GST_TAG_SCOPE_GLOBAL);
    return tags;
}

}  // namespace zrsp_gst
