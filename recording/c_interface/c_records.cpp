/*
 * Translates the layer's C++ values into the plain codes and flat records of the C interface. The
 * enum mappings are switches with a fallback for values they don't list. Each record filler zeroes
 * its output first and then copies fields, so whatever it doesn't set reads as zero. Optionals
 * have no C counterpart: a missing offset becomes -1, a missing wall-clock time a cleared
 * `has_utc`. Nothing is allocated, and byte pointers are borrowed from the input object.
 */
#include "c_records.h"

#include <cstring>

namespace zrsp::recording::c_interface {

int32_t StatusOf(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::kUsage: return ZRSP_REC_ERROR_USAGE;
    case ErrorKind::kInput: return ZRSP_REC_ERROR_INPUT;
    case ErrorKind::kFormat: return ZRSP_REC_ERROR_FORMAT;
    // Nothing here writes an output; should the layer report one, it is
    // none of the host's arguments or input.
    case ErrorKind::kOutput:
    case ErrorKind::kInternal: break;
    }
    return ZRSP_REC_ERROR_INTERNAL;
}

int32_t CodecId(AudioCodec codec) {
    switch (codec) {
    case AudioCodec::kPcmMulaw: return ZRSP_REC_CODEC_PCM_MULAW;
    case AudioCodec::kPcmAlaw: return ZRSP_REC_CODEC_PCM_ALAW;
    case AudioCodec::kPcmU8: return ZRSP_REC_CODEC_PCM_U8;
    case AudioCodec::kPcmS16le: return ZRSP_REC_CODEC_PCM_S16LE;
    }
    return 0;
}

int32_t ClockId(ClockSource source) {
    switch (source) {
    case ClockSource::kNone: return ZRSP_REC_CLOCK_NONE;
    case ClockSource::kCaller: return ZRSP_REC_CLOCK_CALLER;
    case ClockSource::kTimeCode: return ZRSP_REC_CLOCK_TIME_CODE;
    case ClockSource::kRecorder: return ZRSP_REC_CLOCK_RECORDER;
    }
    return ZRSP_REC_CLOCK_NONE;
}

namespace {
int32_t DecisionId(CodecDecision decision) {
    switch (decision) {
    case CodecDecision::kStated: return ZRSP_REC_DECISION_STATED;
    case CodecDecision::kGuessed: return ZRSP_REC_DECISION_GUESSED;
    case CodecDecision::kOverridden: return ZRSP_REC_DECISION_OVERRIDDEN;
    }
    return ZRSP_REC_DECISION_STATED;
}

// -1 can't be mistaken for a real position, since 0 is a valid offset: the first byte gives 0, an
// empty optional -1. Offsets must stay below 2^63 to survive the signed cast.
int64_t OffsetOrUnknown(const std::optional<uint64_t>& offset) {
    return offset ? static_cast<int64_t>(*offset) : -1;
}
}  // namespace

void FillStream(const StreamInfo& in, ZrspRecordingStream* out) {
    // Needed because each branch below sets only its own fields: an audio stream keeps width 0 and
    // a null `codec_data`.
    std::memset(out, 0, sizeof *out);
    out->time_base_num = in.timeBase.num;
    out->time_base_den = in.timeBase.den;
    out->first_offset = OffsetOrUnknown(in.firstOffset);
    out->last_offset = OffsetOrUnknown(in.lastOffset);
    out->index = in.index;
    // The enumerator's number goes to the host as it is, so renumbering `MediaType` changes the C
    // interface.
    out->media_type = static_cast<int32_t>(in.type);
    if (in.type == MediaType::kVideo) {
        const VideoStreamInfo& v = in.video;
        out->frame_rate_num = v.frameRate.num;
        out->frame_rate_den = v.frameRate.den;
        out->pixel_aspect_num = v.pixelAspect.num;
        out->pixel_aspect_den = v.pixelAspect.den;
        out->confidence = 1.0;
        out->codec = ZRSP_REC_CODEC_MPEG4;
        out->encoding = v.encoding;
        out->width = static_cast<int32_t>(v.width);
        out->height = static_cast<int32_t>(v.height);
        out->reorders = v.reorders ? 1 : 0;
        out->codec_data_size = v.codecData.size();
        // Borrowed from `in`: valid only while that `StreamInfo` lives and its codec data is
        // unchanged.
        out->codec_data = v.codecData.empty() ? nullptr : v.codecData.data();
    } else {
        const AudioStreamInfo& a = in.audio;
        // Makes the unused ratios 0/1 instead of the 0/0 the memset leaves, so a host can divide
        // by them.
        out->frame_rate_den = 1;
        out->pixel_aspect_den = 1;
        out->confidence = a.confidence;
        out->codec = CodecId(a.codec);
        out->codec_decision = DecisionId(a.decision);
        out->encoding = a.encoding;
        out->sample_rate = static_cast<int32_t>(a.sampleRate);
        out->channels = static_cast<int32_t>(a.channels);
        out->bits_per_sample = static_cast<int32_t>(a.bitsPerSample);
    }
}

void FillSegment(const Segment& in, ZrspRecordingSegment* out) {
    std::memset(out, 0, sizeof *out);
    out->start_us = in.startUs;
    out->end_us = in.endUs;
    // Both ends must be known; a segment with just one is reported as having no wall clock.
    out->has_utc = in.startUtcUs && in.endUtcUs ? 1 : 0;
    if (out->has_utc) {
        out->start_utc_us = *in.startUtcUs;
        out->end_utc_us = *in.endUtcUs;
    }
    out->start_offset = OffsetOrUnknown(in.startOffset);
    out->video_frames = in.videoFrames;
    out->audio_frames = in.audioFrames;
    out->gap_before_us = in.gapBeforeUs;
    out->index = in.index;
}

// The gap spans from the end of `previous` to the start of `next`: ends at 5,000,000 and starts at
// 9,000,000 give exactly those two bounds.
void FillGap(const Segment& previous, const Segment& next, ZrspRecordingGap* out) {
    std::memset(out, 0, sizeof *out);
    out->start_us = previous.endUs;
    out->end_us = next.startUs;
    out->has_utc = previous.endUtcUs && next.startUtcUs ? 1 : 0;
    if (out->has_utc) {
        out->start_utc_us = *previous.endUtcUs;
        out->end_utc_us = *next.startUtcUs;
    }
    // Copied from the segment, not computed as `end_us - start_us`, so the two can differ.
    out->jump_us = next.gapBeforeUs;
    out->after = previous.index;
}

void FillPacket(const Packet& in, ZrspRecordingPacket* out) {
    std::memset(out, 0, sizeof *out);
    out->pts = in.pts;
    out->dts = in.dts;
    out->duration = in.duration;
    out->time_us = in.timeUs;
    out->has_utc = in.utcUs ? 1 : 0;
    // 0 is also a real time, the Unix epoch; only `has_utc` tells the two apart.
    out->utc_us = in.utcUs.value_or(0);
    out->offset = OffsetOrUnknown(in.offset);
    out->size = in.size;
    out->stream = in.stream;
    out->media_type = static_cast<int32_t>(in.type);
    out->flags = in.flags;
    out->segment = in.segment;
    out->samples = in.samples;
    // The record takes no share of the bytes: whoever passes it on must keep the `Packet` or its
    // owner alive as long as `data` is read.
    out->data = in.data;
}

}  // namespace zrsp::recording::c_interface
