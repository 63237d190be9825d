// Pull mode: the streaming task reads the recording through the sink pad's
// pull_range (a Recording over a callback source). The first run of the
// task scans the recording to its end: streams, duration and key frames are
// then known, the pads are made at once, and seeks go to the key frame at
// or before the time asked for.
#include <algorithm>
#include <exception>

#include "packet_buffer.h"
#include "zrsp_demux_private.h"

namespace zrsp_gst {

namespace {
// A pull that brought no bytes (flushing, an error upstream), carried
// through the recording layer to the task. Not a std::exception, so that
// the layer passes it on unchanged.
struct PullStopped {
    GstFlowReturn ret;
};

std::unique_ptr<rec::Recording> OpenRecording(ZrspDemux* self) {
    DemuxState& s = *self->state;
    rec::SourceCallbacks callbacks;
    callbacks.read = [self](uint8_t* buffer, size_t size) -> size_t {
        DemuxState& st = *self->state;
        GstBuffer* got = nullptr;
        const guint want = static_cast<guint>(std::min<size_t>(size, G_MAXUINT));
        const GstFlowReturn ret = gst_pad_pull_range(self->sinkpad, st.offset, want, &got);
        if (ret == GST_FLOW_EOS) return 0;
        if (ret != GST_FLOW_OK) throw PullStopped{ret};
        const size_t n = gst_buffer_extract(got, 0, buffer, size);
        gst_buffer_unref(got);
        st.offset += n;
        return n;
    };
    callbacks.seek = [self](uint64_t offset) { self->state->offset = offset; };
    callbacks.size = [self]() -> std::optional<uint64_t> {
        gint64 bytes = -1;
        if (gst_pad_peer_query_duration(self->sinkpad, GST_FORMAT_BYTES, &bytes) && bytes >= 0)
            return static_cast<uint64_t>(bytes);
        return std::nullopt;
    };
    rec::RecordingOptions options;
    options.demux = DemuxOptions(self);
    s.offset = 0;
    return std::make_unique<rec::Recording>(rec::CallbackSource(std::move(callbacks), s.name),
                                            std::move(options));
}

// The seek's segment, and the recording moved to the key frame at or before
// its start. Under the stream lock, with the task paused.
bool ApplySeek(ZrspDemux* self, GstEvent* event) {
    DemuxState& s = *self->state;
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType startType, stopType;
    gint64 start, stop;
    gst_event_parse_seek(event, &rate, &format, &flags, &startType, &start, &stopType, &stop);
    GstSegment segment = s.pads.segment();
    gboolean update = FALSE;
    if (!gst_segment_do_seek(&segment, rate, format, flags, startType, static_cast<guint64>(start),
                             stopType, static_cast<guint64>(stop), &update))
        return false;
    const int64_t keyUs = s.recording->Seek(ClockTimeToUs(segment.position));
    const GstClockTime key = static_cast<GstClockTime>(std::max<int64_t>(keyUs, 0)) * GST_USECOND;
    GST_DEBUG_OBJECT(self, "seek to %" GST_TIME_FORMAT ": key frame at %" GST_TIME_FORMAT,
                     GST_TIME_ARGS(segment.position), GST_TIME_ARGS(key));
    if (flags & GST_SEEK_FLAG_KEY_UNIT) {
        // Playback starts at the key frame itself.
        segment.start = segment.position = segment.time =
            std::min<GstClockTime>(key, segment.start);
    }
    const guint32 seqnum = gst_event_get_seqnum(event);
    s.hold.Clear();
    s.holdBase = GST_CLOCK_TIME_NONE;
    if (flags & GST_SEEK_FLAG_SEGMENT) {
        GstMessage* message = gst_message_new_segment_start(GST_OBJECT(self), GST_FORMAT_TIME,
                                                            static_cast<gint64>(segment.start));
        gst_message_set_seqnum(message, seqnum);
        gst_element_post_message(GST_ELEMENT(self), message);
    }
    s.pads.SetSegment(segment, seqnum);
    GST_OBJECT_LOCK(self);
    s.publicSegment = segment;
    s.position = GST_CLOCK_TIME_NONE;
    GST_OBJECT_UNLOCK(self);
    return true;
}

// The first run of the task: the recording opened and scanned, the pads
// made, a seek sent before applied.
GstFlowReturn StartPull(ZrspDemux* self) {
    DemuxState& s = *self->state;
    s.name = InputName(self);
    s.recording = OpenRecording(self);
    s.recording->Scan();
    const rec::Recording& r = *s.recording;
    if (r.streams().empty()) {
        GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE,
                          ("Not a recording: %s holds no video or audio frames", s.name.c_str()),
                          ("format %d", static_cast<int>(s.recording->format())));
        return GST_FLOW_ERROR;
    }
    const std::optional<int64_t> duration = r.durationUs();
    GST_OBJECT_LOCK(self);
    s.duration = duration ? static_cast<GstClockTime>(std::max<int64_t>(*duration, 0)) * GST_USECOND
                          : GST_CLOCK_TIME_NONE;
    GstEvent* pending = s.pendingSeek;
    s.pendingSeek = nullptr;
    GST_OBJECT_UNLOCK(self);
    gst_element_post_message(GST_ELEMENT(self), gst_message_new_duration_changed(GST_OBJECT(self)));
    s.lastOffset[0].reset();
    s.lastOffset[1].reset();
    for (const rec::StreamInfo& stream : r.streams()) {
        if (!s.pads.Has(stream.type)) s.pads.Add(stream);
        s.lastOffset[stream.type == rec::MediaType::kVideo ? 0 : 1] = stream.lastOffset;
    }
    s.pads.NoMorePads();
    SendRecordingTags(self, s.recording->format(), r.clockSource(), r.originUtcUs());
    s.started = true;
    if (pending) {
        const bool ok = ApplySeek(self, pending);
        gst_event_unref(pending);
        if (!ok) GST_WARNING_OBJECT(self, "the seek sent before playing could not be done");
    }
    return GST_FLOW_OK;
}

// Stops the task for `ret`: at the end, EOS or segment-done; on a failure,
// an error (unless one was posted) and EOS.
void Pause(ZrspDemux* self, GstFlowReturn ret, bool errorPosted) {
    DemuxState& s = *self->state;
    GST_DEBUG_OBJECT(self, "pausing the task: %s", gst_flow_get_name(ret));
    gst_pad_pause_task(self->sinkpad);
    const guint32 seqnum = s.pads.segmentSeqnum();
    if (ret == GST_FLOW_EOS) {
        const GstSegment& segment = s.pads.segment();
        const GstFlowReturn released =
            ReleaseHeld(self, !(segment.flags & GST_SEGMENT_FLAG_SEGMENT));
        if (released != GST_FLOW_OK)
            GST_DEBUG_OBJECT(self, "held packets: %s", gst_flow_get_name(released));
        if (segment.flags & GST_SEGMENT_FLAG_SEGMENT) {
            GST_OBJECT_LOCK(self);
            const GstClockTime end =
                GST_CLOCK_TIME_IS_VALID(segment.stop) ? segment.stop : s.duration;
            GST_OBJECT_UNLOCK(self);
            GstMessage* message = gst_message_new_segment_done(GST_OBJECT(self), GST_FORMAT_TIME,
                                                               static_cast<gint64>(end));
            gst_message_set_seqnum(message, seqnum);
            gst_element_post_message(GST_ELEMENT(self), message);
            GstEvent* done = gst_event_new_segment_done(GST_FORMAT_TIME, static_cast<gint64>(end));
            gst_event_set_seqnum(done, seqnum);
            s.pads.PushEvent(done);
        } else {
            s.pads.PushEos(seqnum);
        }
        return;
    }
    if (ret == GST_FLOW_FLUSHING) return;
    if (!errorPosted && (ret == GST_FLOW_NOT_LINKED || ret < GST_FLOW_EOS))
        GST_ELEMENT_FLOW_ERROR(self, ret);
    s.pads.PushEos(seqnum);
}
}  // namespace

void PullLoop(GstPad* sinkpad) {
    ZrspDemux* self = ZRSP_DEMUX(GST_PAD_PARENT(sinkpad));
    DemuxState& s = *self->state;
    GstFlowReturn ret = GST_FLOW_OK;
    bool errorPosted = false;
    try {
        if (!s.started) {
            ret = StartPull(self);
            errorPosted = ret == GST_FLOW_ERROR;
        } else {
            rec::Output out;
            ret = s.recording->Next(&out) ? HandleOutput(self, out) : GST_FLOW_EOS;
        }
    } catch (const PullStopped& stopped) {
        ret = stopped.ret;
        // A scan cut short starts again with a new recording.
        if (!s.started) s.recording.reset();
    } catch (const rec::Error& e) {
        PostLayerError(self, e);
        ret = GST_FLOW_ERROR;
        errorPosted = true;
    } catch (const std::exception& e) {
        GST_ELEMENT_ERROR(self, STREAM, DEMUX, ("%s", e.what()), (nullptr));
        ret = GST_FLOW_ERROR;
        errorPosted = true;
    }
    if (ret != GST_FLOW_OK) Pause(self, ret, errorPosted);
}

gboolean PullSeek(ZrspDemux* self, GstEvent* event) {
    DemuxState& s = *self->state;
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    gst_event_parse_seek(event, &rate, &format, &flags, nullptr, nullptr, nullptr, nullptr);
    if (format != GST_FORMAT_TIME || rate <= 0.0) {
        GST_DEBUG_OBJECT(self, "only forward seeks in time are done");
        gst_event_unref(event);
        return FALSE;
    }
    const guint32 seqnum = gst_event_get_seqnum(event);
    // A seek sent to the pipeline comes once from every sink: it is done once.
    GST_OBJECT_LOCK(self);
    const bool again = s.lastSeekSeqnum == seqnum;
    s.lastSeekSeqnum = seqnum;
    GST_OBJECT_UNLOCK(self);
    if (again) {
        GST_DEBUG_OBJECT(self, "seek %u already done", seqnum);
        gst_event_unref(event);
        return TRUE;
    }
    const bool flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
    if (flush) {
        GstEvent* start = gst_event_new_flush_start();
        gst_event_set_seqnum(start, seqnum);
        gst_pad_push_event(self->sinkpad, gst_event_ref(start));
        s.pads.PushEvent(start);
    } else {
        gst_pad_pause_task(self->sinkpad);
    }
    GST_PAD_STREAM_LOCK(self->sinkpad);
    if (flush) {
        GstEvent* stop = gst_event_new_flush_stop(TRUE);
        gst_event_set_seqnum(stop, seqnum);
        gst_pad_push_event(self->sinkpad, gst_event_ref(stop));
        s.pads.PushEvent(stop);
        s.pads.ResetFlows();
    }
    // Without a flush, what was read before the seek plays out first.
    if (!flush && s.started) ReleaseHeld(self, false);
    bool ok = true;
    if (!s.started) {
        // The task has not opened the recording yet (or its scan was cut
        // short by this flush): it applies the seek when it has.
        GST_OBJECT_LOCK(self);
        if (s.pendingSeek) gst_event_unref(s.pendingSeek);
        s.pendingSeek = gst_event_ref(event);
        GST_OBJECT_UNLOCK(self);
    } else {
        try {
            ok = ApplySeek(self, event);
        } catch (const PullStopped& stopped) {
            GST_DEBUG_OBJECT(self, "seek stopped: %s", gst_flow_get_name(stopped.ret));
            ok = false;
        } catch (const rec::Error& e) {
            PostLayerError(self, e);
            ok = false;
        } catch (const std::exception& e) {
            GST_ELEMENT_ERROR(self, STREAM, DEMUX, ("%s", e.what()), (nullptr));
            ok = false;
        }
    }
    gst_pad_start_task(self->sinkpad, reinterpret_cast<GstTaskFunction>(PullLoop), self->sinkpad,
                       nullptr);
    GST_PAD_STREAM_UNLOCK(self->sinkpad);
    gst_event_unref(event);
    return ok;
}

void ResetPull(ZrspDemux* self) {
    DemuxState& s = *self->state;
    s.hold.Clear();
    s.holdBase = GST_CLOCK_TIME_NONE;
    s.recording.reset();
    s.offset = 0;
    s.started = false;
}

}  // namespace zrsp_gst
