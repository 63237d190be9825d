/*
 * Connects the demuxing library to GStreamer: it chooses pull or push scheduling, answers seeks
 * and queries, keeps the properties and turns library output into buffers. HandleOutput receives
 * that output piece by piece; a packet goes straight to its pad through PushPacket or waits in the
 * hold until the other stream has caught up. ReleaseHeld empties the hold at a pause and can end
 * the streams as well. Position, duration and the public segment are shared with application
 * threads, so they are read and written under the object lock.
 */
#include <exception>

#include "packet_buffer.h"
#include "recording_typefind.h"
#include "stream_caps.h"
#include "zrsp_demux_private.h"

GST_DEBUG_CATEGORY(zrsp_demux_debug);

using namespace zrsp_gst;

G_DEFINE_TYPE(ZrspDemux, zrsp_demux, GST_TYPE_ELEMENT)

namespace {

// Property ids start at 1, since GObject reserves 0.
enum { kPropStartTime = 1, kPropCloseGaps };

GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-zrsp"));
// The caps made by CapsForStream must fit these templates; a change to the media types or their
// fixed fields has to be made in both places.
GstStaticPadTemplate video_template =
    GST_STATIC_PAD_TEMPLATE("video_%u", GST_PAD_SRC, GST_PAD_SOMETIMES,
                            GST_STATIC_CAPS("video/mpeg, mpegversion = (int) 4, systemstream = "
                                            "(boolean) false, parsed = (boolean) true"));
GstStaticPadTemplate audio_template = GST_STATIC_PAD_TEMPLATE(
    "audio_%u", GST_PAD_SRC, GST_PAD_SOMETIMES,
    GST_STATIC_CAPS("audio/x-mulaw, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ]; "
                    "audio/x-alaw, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ]; "
                    "audio/x-raw, format = (string) { S16LE, U8 }, "
                    "layout = (string) interleaved, rate = (int) [ 1, MAX ], "
                    "channels = (int) [ 1, MAX ]"));

// Brings the element back to where no recording is open. Called only while no data flows, before
// the pads start and after they have stopped. The new group id sets the streams of the next
// recording apart from those of the last.
void ResetAll(ZrspDemux* self) {
    DemuxState& s = *self->state;
    s.pads.Clear();
    s.pads.SetGroupId(gst_util_group_id_next());
    ResetPush(self);
    ResetPull(self);
    GST_OBJECT_LOCK(self);
    s.duration = GST_CLOCK_TIME_NONE;
    s.position = GST_CLOCK_TIME_NONE;
    gst_segment_init(&s.publicSegment, GST_FORMAT_TIME);
    GST_OBJECT_UNLOCK(self);
}

// Pull mode is taken only if upstream offers it together with seeking. A failed query leaves
// `pull` false, and a failed activation in pull mode falls through to push mode.
gboolean SinkActivate(GstPad* sinkpad, GstObject*) {
    GstQuery* query = gst_query_new_scheduling();
    gboolean pull = FALSE;
    if (gst_pad_peer_query(sinkpad, query))
        pull = gst_query_has_scheduling_mode_with_flags(query, GST_PAD_MODE_PULL,
                                                        GST_SCHEDULING_FLAG_SEEKABLE);
    gst_query_unref(query);
    if (pull && gst_pad_activate_mode(sinkpad, GST_PAD_MODE_PULL, TRUE)) return TRUE;
    return gst_pad_activate_mode(sinkpad, GST_PAD_MODE_PUSH, TRUE);
}

gboolean SinkActivateMode(GstPad* sinkpad, GstObject* parent, GstPadMode mode, gboolean active) {
    ZrspDemux* self = ZRSP_DEMUX(parent);
    DemuxState& s = *self->state;
    switch (mode) {
    case GST_PAD_MODE_PUSH: s.mode = active ? Scheduling::kPush : Scheduling::kNone; return TRUE;
    case GST_PAD_MODE_PULL:
        if (active) {
            // Set before the task starts, because the code running in the task looks the mode up,
            // as StreamOf does.
            s.mode = Scheduling::kPull;
            GST_DEBUG_OBJECT(self, "pull mode");
            return gst_pad_start_task(sinkpad, reinterpret_cast<GstTaskFunction>(PullLoop), sinkpad,
                                      nullptr);
        }
        {
            // The task is stopped first: it works in pull mode to its end.
            const gboolean stopped = gst_pad_stop_task(sinkpad);
            s.mode = Scheduling::kNone;
            return stopped;
        }
    default: return FALSE;
    }
}

// Takes the event on each path: it is passed on, stored or released. What a seek does depends on
// the scheduling mode.
gboolean HandleSeek(ZrspDemux* self, GstEvent* event) {
    DemuxState& s = *self->state;
    switch (s.mode) {
    case Scheduling::kPull: return PullSeek(self, event);
    case Scheduling::kPush:
        // Nothing to seek in here; upstream may know how.
        return gst_pad_push_event(self->sinkpad, event);
    case Scheduling::kNone:
        // Before the pads are active: done once the recording is opened.
        GST_OBJECT_LOCK(self);
        // Only the latest seek is kept; one stored earlier is dropped unanswered, although its
        // sender was told TRUE.
        if (s.pendingSeek) gst_event_unref(s.pendingSeek);
        s.pendingSeek = event;
        GST_OBJECT_UNLOCK(self);
        return TRUE;
    }
    gst_event_unref(event);
    return FALSE;
}

// Seeks are handled here and not by the default handler, which would just send them upstream.
gboolean SrcEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    ZrspDemux* self = ZRSP_DEMUX(parent);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) return HandleSeek(self, event);
    return gst_pad_event_default(pad, parent, event);
}

gboolean SrcQuery(GstPad* pad, GstObject* parent, GstQuery* query) {
    ZrspDemux* self = ZRSP_DEMUX(parent);
    DemuxState& s = *self->state;
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_POSITION: {
        GstFormat format;
        gst_query_parse_position(query, &format, nullptr);
        if (format != GST_FORMAT_TIME) return FALSE;
        GST_OBJECT_LOCK(self);
        GstClockTime position = s.position;
        // Before the first buffer of a segment has gone out, the segment's start stands in for the
        // position.
        if (!GST_CLOCK_TIME_IS_VALID(position)) position = s.publicSegment.start;
        // Applications expect stream time. Where the position lies outside the segment the
        // conversion gives NONE, and the plain position is reported instead.
        const GstClockTime stream =
            gst_segment_to_stream_time(&s.publicSegment, GST_FORMAT_TIME, position);
        GST_OBJECT_UNLOCK(self);
        gst_query_set_position(
            query, GST_FORMAT_TIME,
            static_cast<gint64>(GST_CLOCK_TIME_IS_VALID(stream) ? stream : position));
        return TRUE;
    }
    case GST_QUERY_DURATION: {
        GstFormat format;
        gst_query_parse_duration(query, &format, nullptr);
        if (format != GST_FORMAT_TIME) return FALSE;
        GST_OBJECT_LOCK(self);
        const GstClockTime duration = s.duration;
        GST_OBJECT_UNLOCK(self);
        // An unknown duration is a failed query, not a duration of 0, so that the caller may ask
        // again later.
        if (!GST_CLOCK_TIME_IS_VALID(duration)) return FALSE;
        gst_query_set_duration(query, GST_FORMAT_TIME, static_cast<gint64>(duration));
        return TRUE;
    }
    case GST_QUERY_SEEKING: {
        GstFormat format;
        gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
        if (format != GST_FORMAT_TIME) return FALSE;
        GST_OBJECT_LOCK(self);
        const GstClockTime duration = s.duration;
        GST_OBJECT_UNLOCK(self);
        // Only pull mode can seek by itself. A duration not known yet is given as -1, the open
        // end.
        const gboolean seekable = s.mode == Scheduling::kPull;
        gst_query_set_seeking(
            query, GST_FORMAT_TIME, seekable, 0,
            seekable && GST_CLOCK_TIME_IS_VALID(duration) ? static_cast<gint64>(duration) : -1);
        return TRUE;
    }
    case GST_QUERY_SEGMENT: {
        GST_OBJECT_LOCK(self);
        // Copied under the lock, so that start, stop and rate belong to the same segment while the
        // conversions run without it.
        const GstSegment segment = s.publicSegment;
        GST_OBJECT_UNLOCK(self);
        const gint64 start = static_cast<gint64>(
            gst_segment_to_stream_time(&segment, GST_FORMAT_TIME, segment.start));
        // A segment without a stop is reported with -1.
        const gint64 stop = GST_CLOCK_TIME_IS_VALID(segment.stop)
                                ? static_cast<gint64>(gst_segment_to_stream_time(
                                      &segment, GST_FORMAT_TIME, segment.stop))
                                : -1;
        gst_query_set_segment(query, segment.rate, GST_FORMAT_TIME, start, stop);
        return TRUE;
    }
    default: return gst_pad_query_default(pad, parent, query);
    }
}

// A seek sent to the element itself takes the same path as one from a source pad, which lets it
// work before there are source pads.
gboolean SendEvent(GstElement* element, GstEvent* event) {
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) return HandleSeek(ZRSP_DEMUX(element), event);
    return GST_ELEMENT_CLASS(zrsp_demux_parent_class)->send_event(element, event);
}

// On the way up the reset comes before the parent's change_state, which activates the pads and so
// starts the data flow. On the way down it comes after, when the parent has deactivated them; the
// other order would pull the state away from under a running streaming thread.
GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition) {
    ZrspDemux* self = ZRSP_DEMUX(element);
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) ResetAll(self);
    const GstStateChangeReturn ret =
        GST_ELEMENT_CLASS(zrsp_demux_parent_class)->change_state(element, transition);
    if (ret == GST_STATE_CHANGE_FAILURE) return ret;
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) ResetAll(self);
    return ret;
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    ZrspDemux* self = ZRSP_DEMUX(object);
    Settings& settings = self->state->settings;
    switch (id) {
    case kPropStartTime: {
        const gchar* text = g_value_get_string(value);
        std::optional<int64_t> start;
        // A null or empty text leaves `start` without a value, which clears a start time set
        // before.
        if (text && *text) {
            GTimeZone* utc = g_time_zone_new_utc();
            // UTC applies where the text names no time zone; an offset in the text itself counts.
            GDateTime* time = g_date_time_new_from_iso8601(text, utc);
            g_time_zone_unref(utc);
            if (!time) {
                GST_WARNING_OBJECT(
                    self, "start-time \"%s\" is not an ISO 8601 date and time; ignored", text);
                // Leaves the switch, so that the start time set before stays in force.
                break;
            }
            // Whole seconds and the fraction make microseconds: 1.5 s after the epoch gives 1 *
            // 1000000 + 500000 = 1500000.
            start = g_date_time_to_unix(time) * G_USEC_PER_SEC + g_date_time_get_microsecond(time);
            g_date_time_unref(time);
        }
        GST_OBJECT_LOCK(self);
        settings.startUtcUs = start;
        // The text is kept as it was given, so that reading the property returns the same string
        // and not a reformatted date.
        settings.startText = text ? text : "";
        GST_OBJECT_UNLOCK(self);
        break;
    }
    case kPropCloseGaps:
        GST_OBJECT_LOCK(self);
        settings.closeGaps = g_value_get_boolean(value);
        GST_OBJECT_UNLOCK(self);
        break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    ZrspDemux* self = ZRSP_DEMUX(object);
    const Settings& settings = self->state->settings;
    GST_OBJECT_LOCK(self);
    switch (id) {
    case kPropStartTime:
        // An unset start time reads as null, also when it was set to an empty string. The value
        // gets its own copy, made under the lock.
        g_value_set_string(value,
                           settings.startText.empty() ? nullptr : settings.startText.c_str());
        break;
    case kPropCloseGaps: g_value_set_boolean(value, settings.closeGaps); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

void Finalize(GObject* object) {
    ZrspDemux* self = ZRSP_DEMUX(object);
    DemuxState* s = self->state;
    // A seek stored before the pads were active may still be waiting here if the recording was
    // never opened.
    if (s->pendingSeek) gst_event_unref(s->pendingSeek);
    gst_caps_unref(s->unixCaps);
    delete s;
    self->state = nullptr;
    // Last, once nothing here needs the object any longer.
    G_OBJECT_CLASS(zrsp_demux_parent_class)->finalize(object);
}

}  // namespace

static void zrsp_demux_class_init(ZrspDemuxClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    GST_DEBUG_CATEGORY_INIT(zrsp_demux_debug, "zrspdemux", 0, "ZrStreamParser recording demuxer");

    object->set_property = SetProperty;
    object->get_property = GetProperty;
    object->finalize = Finalize;
    g_object_class_install_property(
        object, kPropStartTime,
        g_param_spec_string(
            "start-time", "Start time",
            "UTC date and time of the first frame, ISO 8601 (2024-03-01T08:30:00Z), for recordings "
            "that do not carry the real time (formats 1, 3, 4 and 6); for format 3 with time codes "
            "only its date counts",
            nullptr, static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        object, kPropCloseGaps,
        g_param_spec_boolean(
            "close-gaps", "Close gaps",
            "Timestamps go on where the recording paused instead of keeping the pause (the "
            "recorder's UTC in the reference timestamps still tells the real time)",
            FALSE, static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

    // These two replace the parent's functions; both call the parent's version through
    // zrsp_demux_parent_class.
    element->change_state = ChangeState;
    element->send_event = SendEvent;
    gst_element_class_add_static_pad_template(element, &sink_template);
    gst_element_class_add_static_pad_template(element, &video_template);
    gst_element_class_add_static_pad_template(element, &audio_template);
    gst_element_class_set_static_metadata(
        element, "ZrStreamParser recording demuxer", "Codec/Demuxer",
        "Splits a recording into its MPEG-4 video and its audio", "ZrStreamParser");
}

static void zrsp_demux_init(ZrspDemux* self) {
    // The state comes first: the pad functions set below and the property functions all reach it
    // through `self->state`.
    self->state = new DemuxState(GST_ELEMENT(self), SrcEvent, SrcQuery);
    self->state->unixCaps = UnixTimestampCaps();
    self->state->pads.SetGroupId(gst_util_group_id_next());
    GST_OBJECT_LOCK(self);
    gst_segment_init(&self->state->publicSegment, GST_FORMAT_TIME);
    GST_OBJECT_UNLOCK(self);
    self->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
    gst_pad_set_activate_function(self->sinkpad, SinkActivate);
    gst_pad_set_activatemode_function(self->sinkpad, SinkActivateMode);
    gst_pad_set_chain_function(self->sinkpad, PushChain);
    gst_pad_set_event_function(self->sinkpad, PushSinkEvent);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
}

namespace zrsp_gst {

// Takes a copy of the settings as they are now. A property changed later has no effect on options
// already made.
rec::Options DemuxOptions(ZrspDemux* self) {
    rec::Options options;
    options.name = self->state->name;
    GST_OBJECT_LOCK(self);
    options.startUtcUs = self->state->settings.startUtcUs;
    options.gaps = self->state->settings.closeGaps ? rec::GapPolicy::kClose : rec::GapPolicy::kKeep;
    GST_OBJECT_UNLOCK(self);
    return options;
}

// The stream list has a different owner in each mode: the opened recording in pull mode, the
// demuxer in push mode. That owner must exist when this is called. In pull mode an index out of
// range throws.
const rec::StreamInfo& StreamOf(ZrspDemux* self, int index) {
    DemuxState& s = *self->state;
    if (s.mode == Scheduling::kPull) return s.recording->streams().at(static_cast<size_t>(index));
    return s.demuxer->stream(index);
}

void SendRecordingTags(ZrspDemux* self, rec::Format format, rec::ClockSource clock,
                       std::optional<int64_t> originUtcUs) {
    GST_OBJECT_LOCK(self);
    // Only the setting is read under the lock; the tag list is built and handed over outside it.
    const bool startGiven = self->state->settings.startUtcUs.has_value();
    GST_OBJECT_UNLOCK(self);
    self->state->pads.SetRecordingTags(RecordingTags(format, clock, originUtcUs, startGiven));
}

namespace {
// Most events are only reported. A gap and the kinds that mean lost data also reach the pads, so
// that decoders learn of the break.
void HandleEvent(ZrspDemux* self, const rec::Event& e) {
    DemuxState& s = *self->state;
    switch (e.type) {
    case rec::EventType::kGap:
        GST_INFO_OBJECT(self,
                        "the recording pauses for %" G_GINT64_FORMAT
                        " us; goes on at %" G_GINT64_FORMAT " us",
                        e.jumpUs, e.timeUs);
        // A negative time becomes NONE; Gap then sends no gap event and only marks the next
        // buffers DISCONT.
        s.pads.Gap(e.timeUs >= 0 ? static_cast<GstClockTime>(e.timeUs) * GST_USECOND
                                 : GST_CLOCK_TIME_NONE);
        break;
    case rec::EventType::kVideoInAudioOnly:
        GST_ELEMENT_WARNING(self, STREAM, DEMUX,
                            ("Only audio was found at the start of %s", s.name.c_str()),
                            ("video start codes from byte %" G_GUINT64_FORMAT
                             ": the recording probably begins in the middle",
                             e.offset.value_or(0)));
        break;
    case rec::EventType::kTruncated:
        // Posted as a warning and not an error: the application hears of it and playback goes on.
        GST_ELEMENT_WARNING(
            self, STREAM, DEMUX, ("%s ends inside a frame", s.name.c_str()),
            ("the last frame, at byte %" G_GINT64_FORMAT ", holds %" G_GUINT64_FORMAT
             " of %" G_GUINT64_FORMAT " bytes (0: not stated)",
             e.offset ? static_cast<gint64>(*e.offset) : -1, e.bytes, e.count));
        break;
    case rec::EventType::kDamaged:
    case rec::EventType::kDropped:
    case rec::EventType::kLostBlocks:
    case rec::EventType::kLostFrames:
        GST_WARNING_OBJECT(self,
                           "%s: %" G_GUINT64_FORMAT " frames, %" G_GUINT64_FORMAT
                           " bytes at byte %" G_GINT64_FORMAT,
                           rec::EventName(e.type), e.count, e.bytes,
                           e.offset ? static_cast<gint64>(*e.offset) : -1);
        // A loss that is not tied to one media type may have hit both, so both pads are marked.
        if (e.media)
            s.pads.MarkDiscont(*e.media);
        else
            s.pads.MarkDiscont();
        break;
    // No DISCONT for these, only a line in the log.
    case rec::EventType::kRecovered:
    case rec::EventType::kSkipped:
        GST_INFO_OBJECT(self, "%s: %" G_GUINT64_FORMAT " frames, %" G_GUINT64_FORMAT " bytes",
                        rec::EventName(e.type), e.count, e.bytes);
        break;
    }
}
}  // namespace

namespace {
rec::MediaType OtherType(rec::MediaType type) {
    return type == rec::MediaType::kVideo ? rec::MediaType::kAudio : rec::MediaType::kVideo;
}

// Buffer times cannot be negative, so an earlier packet is put at 0. Microseconds become
// nanoseconds: 40000 gives 40000000.
GstClockTime PtsOf(const rec::Packet& p) {
    return p.timeUs >= 0 ? static_cast<GstClockTime>(p.timeUs) * GST_USECOND : 0;
}

// Whether the packet waits for the other pad (packet_hold.h). `queued`: it
// is the first of its type's held packets, not a new one.
bool MustWait(const DemuxState& s, const rec::Packet& p, bool queued) {
    // A new packet lines up behind those held of its type, even if it could go by its own time;
    // otherwise it would overtake them.
    if (!queued && !s.hold.Empty(p.type)) return true;  // keeps the order
    const rec::MediaType other = OtherType(p.type);
    // Waiting makes sense only while the other pad exists and still takes buffers. A finished pad
    // of the packet's own type needs no wait either, since PushPacket drops the packet.
    if (!s.pads.Has(other) || s.pads.Finished(other) || s.pads.Finished(p.type)) return false;
    // Bounds the memory: a full hold lets packets go, however far ahead they are.
    if (s.hold.bytes() >= PacketHold::kMostBytes) return false;
    const GstClockTime pts = PtsOf(p);
    // A pad that has had no buffer yet counts as standing at holdBase, the time of the first
    // packet.
    const GstClockTime otherEnd =
        GST_CLOCK_TIME_IS_VALID(s.pads.End(other)) ? s.pads.End(other) : s.holdBase;
    // Up to kLead ahead of the other pad is fine. With the other pad at 3 s, a packet at 3 s or
    // before goes at once, and a later one goes up to 3 s plus kLead.
    if (GST_CLOCK_TIME_IS_VALID(otherEnd) && pts <= otherEnd + PacketHold::kLead) return false;
    // Where the end is not known, the other stream may just have stopped.
    if (s.mode == Scheduling::kPush) {
        const GstClockTime since = GST_CLOCK_TIME_IS_VALID(otherEnd) ? otherEnd
                                   : s.hold.Empty(p.type)            ? pts
                                                                     : PtsOf(s.hold.Front(p.type));
        if (pts > since + PacketHold::kMostWaitPush) return false;
    }
    return true;
}

// The first result that is not OK wins, so the order of the arguments matters.
GstFlowReturn Worse(GstFlowReturn a, GstFlowReturn b) { return a != GST_FLOW_OK ? a : b; }

// Video packets end with their picture: the layer moved the headers of the
// next key frame in front of it, as a buffer decoded alone needs them.
GstFlowReturn PushPacket(ZrspDemux* self, const rec::Packet& p) {
    DemuxState& s = *self->state;
    // An empty packet makes no buffer and does not bring a pad into being.
    if (p.size == 0) return GST_FLOW_OK;
    GST_LOG_OBJECT(self,
                   "%s packet at %" G_GINT64_FORMAT " us, %" G_GSIZE_FORMAT " bytes, flags %x",
                   p.type == rec::MediaType::kVideo ? "video" : "audio", p.timeUs, p.size, p.flags);
    const rec::StreamInfo& stream = StreamOf(self, p.stream);
    // The pad is made here, before the buffer, and not when the stream is announced, so a stream
    // without packets gets no pad.
    if (!s.pads.Has(p.type)) s.pads.Add(stream);
    // Packets for a finished pad are dropped with OK, because the other pad may still need data.
    if (s.pads.Finished(p.type)) return GST_FLOW_OK;
    GstBuffer* buffer = BufferForPacket(p, stream, s.unixCaps);
    const GstSegment& segment = s.pads.segment();
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    // The stop itself is outside the segment: with a stop of 10 s, a pts of 10 s is dropped and
    // 9.96 s still goes out.
    if (GST_CLOCK_TIME_IS_VALID(segment.stop) && GST_CLOCK_TIME_IS_VALID(pts) &&
        pts >= segment.stop) {
        // Past the end of the segment asked for.
        gst_buffer_unref(buffer);
        s.pads.SetDone(p.type);
        // EOS is reported only when both streams have passed the stop; until then reading must go
        // on for the other one.
        return s.pads.AllDone() ? GST_FLOW_EOS : GST_FLOW_OK;
    }
    if (p.flags & (rec::kPacketDiscontinuity | rec::kPacketDropped))
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    const GstFlowReturn ret = s.pads.Push(stream, buffer);
    // Published only after the push, under the lock the position query takes.
    GST_OBJECT_LOCK(self);
    s.position = s.pads.Position();
    GST_OBJECT_UNLOCK(self);
    // The scan told where each media type ends: its pad ends there (but not
    // in segment playback, where a seek without flushing goes on).
    const std::optional<uint64_t>& last = s.lastOffset[p.type == rec::MediaType::kVideo ? 0 : 1];
    // The last packet is known by its byte offset. In push mode the end of a stream is not known
    // ahead, so nothing ends here.
    if (s.mode == Scheduling::kPull && last && p.offset == last &&
        !(s.pads.segment().flags & GST_SEGMENT_FLAG_SEGMENT)) {
        GST_DEBUG_OBJECT(self, "the last %s packet",
                         p.type == rec::MediaType::kVideo ? "video" : "audio");
        s.pads.EndStream(p.type);
        // A push that failed keeps its own result, which must not be hidden behind EOS.
        if (ret == GST_FLOW_OK && s.pads.AllDone()) return GST_FLOW_EOS;
    }
    return ret;
}

// Pushes the held packets that need wait no longer.
GstFlowReturn ReleaseReady(ZrspDemux* self) {
    // Video is looked at first, then audio. A push that does not return OK stops the release, and
    // what is left stays in the hold.
    DemuxState& s = *self->state;
    GstFlowReturn ret = GST_FLOW_OK;
    for (const rec::MediaType type : {rec::MediaType::kVideo, rec::MediaType::kAudio})
        while (ret == GST_FLOW_OK && !s.hold.Empty(type) &&
               !MustWait(s, s.hold.Front(type), true)) {
            ret = PushPacket(self, s.hold.Front(type));
            // Popped only after the push, which works on the packet by reference.
            s.hold.Pop(type);
        }
    return ret;
}
}  // namespace

// Empties the hold without asking MustWait. With endStreams, both pads get their EOS too, each as
// soon as nothing of its type is held.
GstFlowReturn ReleaseHeld(ZrspDemux* self, bool endStreams) {
    DemuxState& s = *self->state;
    GstFlowReturn ret = GST_FLOW_OK;
    // A pad with nothing held ends first: a muxer waits for it before it
    // takes what the other pad still gets.
    auto endEmpty = [&] {
        if (!endStreams) return;
        for (const rec::MediaType type : {rec::MediaType::kVideo, rec::MediaType::kAudio})
            if (s.hold.Empty(type)) s.pads.EndStream(type);
    };
    endEmpty();
    // Merges the two queues by time, video first on a tie: video at 40 and 80 ms and audio at 20
    // and 60 ms go out as 20, 40, 60, 80. The loop runs until the hold is empty, even after a
    // failed push.
    while (!s.hold.Empty()) {
        rec::MediaType type = rec::MediaType::kVideo;
        if (s.hold.Empty(type) ||
            (!s.hold.Empty(rec::MediaType::kAudio) &&
             s.hold.Front(rec::MediaType::kAudio).timeUs < s.hold.Front(type).timeUs))
            type = rec::MediaType::kAudio;
        const GstFlowReturn r = PushPacket(self, s.hold.Front(type));
        s.hold.Pop(type);
        // EOS from one packet only says that the streams reached their end; it is turned into OK
        // so that it does not pass for a failure. The first real failure is what the caller gets.
        ret = Worse(ret, r == GST_FLOW_EOS ? GST_FLOW_OK : r);
        // Checked after each packet, so that a pad ends right after its last one and not when both
        // queues are empty.
        endEmpty();
    }
    return ret;
}

// Returns the flow for the caller to act on: OK also when a packet was merely put into the hold,
// EOS when both pads are done.
GstFlowReturn HandleOutput(ZrspDemux* self, const rec::Output& out) {
    DemuxState& s = *self->state;
    switch (out.type) {
    case rec::OutputType::kStream:
        return GST_FLOW_OK;  // pads are made when their first packet comes
    case rec::OutputType::kEvent: {
        // A pause: what came before it goes out first.
        const GstFlowReturn ret =
            out.event.type == rec::EventType::kGap ? ReleaseHeld(self, false) : GST_FLOW_OK;
        // Comes after the release, since Gap measures from the end of the last buffer on each pad;
        // held packets sent later would lie inside the announced gap.
        HandleEvent(self, out.event);
        return ret;
    }
    case rec::OutputType::kPacket: break;
    }
    // Set once, by the first packet seen while it is unset, whichever type that has.
    if (!GST_CLOCK_TIME_IS_VALID(s.holdBase)) s.holdBase = PtsOf(out.packet);
    if (MustWait(s, out.packet, false)) {
        s.hold.Add(out.packet);
        return GST_FLOW_OK;
    }
    const GstFlowReturn ret = PushPacket(self, out.packet);
    // The packet just sent moved its pad's end on, which may be what the held packets of the other
    // type were waiting for.
    return ret == GST_FLOW_OK ? ReleaseReady(self) : ret;
}

// Sorts the library's errors into GStreamer's domains, so that an application can tell a wrong
// file type from a read failure or a bad setting. Posts the message only; stopping the data flow
// is up to the caller.
void PostLayerError(ZrspDemux* self, const rec::Error& error) {
    switch (error.kind()) {
    case rec::ErrorKind::kFormat:
        GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, ("Not a recording: %s", error.what()),
                          (nullptr));
        break;
    case rec::ErrorKind::kInput:
        GST_ELEMENT_ERROR(self, RESOURCE, READ, ("%s", error.what()), (nullptr));
        break;
    case rec::ErrorKind::kOutput:
        GST_ELEMENT_ERROR(self, RESOURCE, WRITE, ("%s", error.what()), (nullptr));
        break;
    case rec::ErrorKind::kUsage:
        GST_ELEMENT_ERROR(self, LIBRARY, SETTINGS, ("%s", error.what()), (nullptr));
        break;
    case rec::ErrorKind::kInternal:
        GST_ELEMENT_ERROR(self, STREAM, DEMUX, ("%s", error.what()), (nullptr));
        break;
    }
}

// Finds a name for messages: the local path for a file URI, the URI itself for other sources, and
// the element's own name if upstream tells no URI.
std::string InputName(ZrspDemux* self) {
    std::string name;
    GstQuery* query = gst_query_new_uri();
    if (gst_pad_peer_query(self->sinkpad, query)) {
        gchar* uri = nullptr;
        gst_query_parse_uri(query, &uri);
        if (uri) {
            gchar* path = g_str_has_prefix(uri, "file:")
                              ? g_filename_from_uri(uri, nullptr, nullptr)
                              : nullptr;
            // A file URI that cannot be converted gives a null path, and the URI is used as it is.
            name = path ? path : uri;
            g_free(path);
            g_free(uri);
        }
    }
    gst_query_unref(query);
    // Reached with an empty name when the query failed or brought no URI.
    if (name.empty()) {
        gchar* element = gst_object_get_name(GST_OBJECT(self));
        name = element ? element : "input";
        g_free(element);
    }
    return name;
}

}  // namespace zrsp_gst
