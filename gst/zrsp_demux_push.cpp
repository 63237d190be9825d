// Push mode: each buffer goes into the recording layer's Demuxer, and what
// comes out is pushed. The pads wait until the streams are known (see
// zrsp_demux.h); the outputs of that time are held by the layer's
// StartHold, whose limits are the remuxer's too.
#include <exception>

#include "zrsp_demux_private.h"

namespace zrsp_gst {

namespace {
// Video packets held before the pads are made, so that a frame rate the
// layer estimates from the first frames is settled when the caps are set.
constexpr unsigned kVideoPacketsBeforeCaps = 3;

rec::StartHold& StartHoldOf(DemuxState& s) {
    if (!s.startHold) {
        rec::StartHold::Wanted wanted;
        wanted.videoPackets = kVideoPacketsBeforeCaps;
        s.startHold.emplace(wanted);
    }
    return *s.startHold;
}

// Makes the pads of the streams announced so far and sends what was held.
GstFlowReturn StartPads(ZrspDemux* self) {
    DemuxState& s = *self->state;
    s.padsReady = true;
    for (size_t k = 0; k < s.announced.size(); ++k)
        if (s.announced[k]) {
            const rec::StreamInfo& stream = s.demuxer->stream(static_cast<int>(k));
            if (!s.pads.Has(stream.type)) s.pads.Add(stream);
        }
    s.pads.NoMorePads();
    SendRecordingTags(self, s.demuxer->format(), s.demuxer->clockSource(),
                      s.demuxer->originUtcUs());
    GstFlowReturn ret = GST_FLOW_OK;
    std::deque<rec::Output> held = std::move(StartHoldOf(s).held());
    s.startHold.reset();
    for (const rec::Output& out : held) {
        const GstFlowReturn r = HandleOutput(self, out);
        if (ret == GST_FLOW_OK) ret = r;
    }
    return ret;
}

// Takes every output the bytes fed so far give. All are taken even after a
// push failed: the demuxer must be drained before it is fed again.
GstFlowReturn Drain(ZrspDemux* self) {
    DemuxState& s = *self->state;
    GstFlowReturn ret = GST_FLOW_OK;
    rec::Output out;
    while (s.demuxer->Next(&out)) {
        if (ret != GST_FLOW_OK) continue;
        if (out.type == rec::OutputType::kStream) {
            if (s.announced.size() <= static_cast<size_t>(out.stream))
                s.announced.resize(static_cast<size_t>(out.stream) + 1);
            s.announced[static_cast<size_t>(out.stream)] = true;
        }
        if (!s.padsReady) {
            rec::StartHold& hold = StartHoldOf(s);
            hold.Add(out, s.demuxer->streams());
            if (hold.ready()) ret = StartPads(self);
            continue;
        }
        ret = HandleOutput(self, out);
    }
    return ret;
}

// Runs a step of the demuxer; a failure of the layer becomes an error on the bus.
template <typename Step>
GstFlowReturn Guarded(ZrspDemux* self, Step step) {
    DemuxState& s = *self->state;
    try {
        return step();
    } catch (const rec::Error& e) {
        PostLayerError(self, e);
    } catch (const std::exception& e) {
        GST_ELEMENT_ERROR(self, STREAM, DEMUX, ("%s", e.what()), (nullptr));
    }
    s.failed = true;
    return GST_FLOW_ERROR;
}

GstFlowReturn EnsureDemuxer(ZrspDemux* self) {
    DemuxState& s = *self->state;
    if (s.demuxer) return GST_FLOW_OK;
    s.name = InputName(self);
    return Guarded(self, [&] {
        s.demuxer = std::make_unique<rec::Demuxer>(DemuxOptions(self));
        return GST_FLOW_OK;
    });
}

void EndOfInput(ZrspDemux* self, GstEvent* eos) {
    DemuxState& s = *self->state;
    GstFlowReturn ret = s.failed ? GST_FLOW_ERROR : EnsureDemuxer(self);
    if (ret == GST_FLOW_OK)
        ret = Guarded(self, [&] {
            s.demuxer->Finish();
            GstFlowReturn r = Drain(self);
            if (!s.padsReady) {
                const GstFlowReturn started = StartPads(self);
                if (r == GST_FLOW_OK) r = started;
            }
            const GstFlowReturn released = ReleaseHeld(self, true);
            return r == GST_FLOW_OK ? released : r;
        });
    if (ret != GST_FLOW_ERROR && s.pads.Empty())
        GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE,
                          ("Not a recording: %s holds no video or audio frames", s.name.c_str()),
                          ("format %d", static_cast<int>(s.demuxer->format())));
    s.pads.PushEos(gst_event_get_seqnum(eos));
    gst_event_unref(eos);
}
}  // namespace

GstFlowReturn PushChain(GstPad*, GstObject* parent, GstBuffer* buffer) {
    ZrspDemux* self = ZRSP_DEMUX(parent);
    DemuxState& s = *self->state;
    GstFlowReturn ret = s.failed ? GST_FLOW_ERROR : EnsureDemuxer(self);
    if (ret != GST_FLOW_OK) {
        gst_buffer_unref(buffer);
        return ret;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(self, RESOURCE, READ, ("Cannot read a buffer of the input"), (nullptr));
        return GST_FLOW_ERROR;
    }
    // The demuxer's packets may point into the buffer until it is drained.
    ret = Guarded(self, [&] {
        s.demuxer->Feed(map.data, map.size);
        return Drain(self);
    });
    gst_buffer_unmap(buffer, &map);
    gst_buffer_unref(buffer);
    return ret;
}

gboolean PushSinkEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    ZrspDemux* self = ZRSP_DEMUX(parent);
    DemuxState& s = *self->state;
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_STREAM_START: {
        guint group = 0;
        if (gst_event_parse_group_id(event, &group)) s.pads.SetGroupId(group);
        gst_event_unref(event);
        return TRUE;
    }
    case GST_EVENT_CAPS:
    case GST_EVENT_SEGMENT:  // ours are in time, from the recording
    case GST_EVENT_TAG: gst_event_unref(event); return TRUE;
    case GST_EVENT_EOS: EndOfInput(self, event); return TRUE;
    case GST_EVENT_FLUSH_STOP: {
        const guint32 seqnum = gst_event_get_seqnum(event);
        s.pads.PushEvent(event);
        s.pads.ResetFlows();
        s.hold.Clear();
        s.holdBase = GST_CLOCK_TIME_NONE;
        // Flushing took the segment downstream; what comes next is new data.
        s.pads.SetSegment(s.pads.segment(), seqnum);
        return TRUE;
    }
    default: return gst_pad_event_default(pad, parent, event);
    }
}

void ResetPush(ZrspDemux* self) {
    DemuxState& s = *self->state;
    s.hold.Clear();
    s.holdBase = GST_CLOCK_TIME_NONE;
    s.demuxer.reset();
    s.startHold.reset();
    s.announced.clear();
    s.padsReady = false;
    s.failed = false;
}

}  // namespace zrsp_gst
