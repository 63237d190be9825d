/*
 * Sends buffers and events downstream through two slots, one for video and one for audio. A new
 * segment or new tags are only noted in the slots; they go out just before the pad's next buffer
 * or EOS, so that events keep the order GStreamer wants. Each slot also remembers how far its pad
 * has got, and from that Push and Gap work out the gap events for a pad that stays behind.
 * SetSegment forgets this progress and opens finished pads again.
 */
#include "source_pads.h"

#include "stream_caps.h"

namespace zrsp_gst {

namespace {
// A pad that lags this far behind the buffer pushed on another gets a gap
// event up to kLagLeft before it: a stream that ended (or pauses) early must
// not hold back a muxer, which waits for every pad, while the other fills
// the queues in front of it. Normally the streams are interleaved to within
// a frame or two.
constexpr GstClockTime kMostLag = 500 * GST_MSECOND;
// Smaller than kMostLag, so that a pad just moved up may fall behind by another 250 ms before the
// next gap event, instead of getting one with each buffer of the other pad.
constexpr GstClockTime kLagLeft = 250 * GST_MSECOND;
}  // namespace

SourcePads::SourcePads(GstElement* element, GstPadEventFunction onEvent,
                       GstPadQueryFunction onQuery)
    : element_(element), onEvent_(onEvent), onQuery_(onQuery), flows_(gst_flow_combiner_new()) {
    gst_segment_init(&segment_, GST_FORMAT_TIME);
    segmentSeqnum_ = gst_util_seqnum_next();
}

SourcePads::~SourcePads() {
    Clear();
    gst_flow_combiner_free(flows_);
}

// A pad leaves the combiner before the element lets go of it, and its slot is blanked afterwards
// so that no stale pointer stays. The group id is kept; a new recording needs a new one from
// SetGroupId.
void SourcePads::Clear() {
    for (PadSlot& slot : slots_) {
        if (slot.pad) {
            gst_flow_combiner_remove_pad(flows_, slot.pad);
            gst_pad_set_active(slot.pad, FALSE);
            gst_element_remove_pad(element_, slot.pad);
        }
        slot = PadSlot();
    }
    gst_flow_combiner_clear(flows_);
    noMorePads_ = false;
    if (recordingTags_) gst_tag_list_unref(recordingTags_);
    recordingTags_ = nullptr;
    gst_segment_init(&segment_, GST_FORMAT_TIME);
    segmentSeqnum_ = gst_util_seqnum_next();
}

void SourcePads::SetRecordingTags(GstTagList* tags) {
    if (recordingTags_) gst_tag_list_unref(recordingTags_);
    recordingTags_ = tags;
    for (PadSlot& slot : slots_) slot.needTags = true;
}

// The pad is activated first, since an inactive pad refuses events. Stream-start and caps are on
// it before it joins the element, so whoever links it on pad-added finds its format there.
// SetGroupId must come before, as stream-start carries the id. Does nothing if the type has its
// pad already.
void SourcePads::Add(const rec::StreamInfo& stream) {
    PadSlot& slot = Slot(stream.type);
    if (slot.pad) return;
    const bool video = stream.type == rec::MediaType::kVideo;
    GstPadTemplate* templ = gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(element_),
                                                               video ? "video_%u" : "audio_%u");
    const char* name = video ? "video_0" : "audio_0";
    GstPad* pad = gst_pad_new_from_template(templ, name);
    gst_pad_set_event_function(pad, onEvent_);
    gst_pad_set_query_function(pad, onQuery_);
    gst_pad_use_fixed_caps(pad);
    gst_pad_set_active(pad, TRUE);

    gchar* streamId = gst_pad_create_stream_id(pad, element_, video ? "video" : "audio");
    GstEvent* start = gst_event_new_stream_start(streamId);
    g_free(streamId);
    gst_event_set_group_id(start, groupId_);
    gst_pad_push_event(pad, start);

    slot = PadSlot();
    slot.pad = pad;
    SetCaps(slot, stream);
    gst_flow_combiner_add_pad(flows_, pad);
    gst_element_add_pad(element_, pad);
}

void SourcePads::NoMorePads() {
    if (noMorePads_) return;
    noMorePads_ = true;
    gst_element_no_more_pads(element_);
}

void SourcePads::SetCaps(PadSlot& slot, const rec::StreamInfo& stream) {
    GstCaps* caps = CapsForStream(stream);
    gst_pad_push_event(slot.pad, gst_event_new_caps(caps));
    gst_caps_unref(caps);
    slot.stream = stream.index;
    slot.frameRate = stream.video.frameRate;
    slot.needTags = true;  // the codec may have changed
}

// Needs the caps to be on the pad already: the stream's tags are read from them.
void SourcePads::Prepare(PadSlot& slot) {
    if (slot.needSegment) {
        GstEvent* event = gst_event_new_segment(&segment_);
        gst_event_set_seqnum(event, segmentSeqnum_);
        gst_pad_push_event(slot.pad, event);
        slot.needSegment = false;
    }
    if (slot.needTags) {
        // The event takes over a reference, so one is added for it; the list itself is still
        // needed for the other pad.
        if (recordingTags_)
            gst_pad_push_event(slot.pad, gst_event_new_tag(gst_tag_list_ref(recordingTags_)));
        GstCaps* caps = gst_pad_get_current_caps(slot.pad);
        if (caps) {
            gst_pad_push_event(slot.pad, gst_event_new_tag(StreamTags(caps)));
            gst_caps_unref(caps);
        }
        slot.needTags = false;
    }
}

GstFlowReturn SourcePads::Push(const rec::StreamInfo& stream, GstBuffer* buffer) {
    PadSlot& slot = Slot(stream.type);
    if (!slot.pad) Add(stream);
    // Within one stream only the video frame rate is compared; other changes get new caps only
    // when they come with a new stream index.
    if (slot.stream != stream.index ||
        (stream.type == rec::MediaType::kVideo && !(slot.frameRate == stream.video.frameRate)))
        SetCaps(slot, stream);
    Prepare(slot);
    if (slot.discont) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        slot.discont = false;
    }
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    // A pts of at most 500 ms leaves no room for a larger lag, and above that the subtraction of
    // kLagLeft cannot wrap below zero.
    if (GST_CLOCK_TIME_IS_VALID(pts) && pts > kMostLag) {
        for (PadSlot& other : slots_) {
            if (&other == &slot || !other.pad || other.needSegment || other.done ||
                !GST_CLOCK_TIME_IS_VALID(other.end) || other.end + kMostLag >= pts)
                continue;
            // With pts at 2 s and the other pad's end at 1.2 s, 1.2 + 0.5 = 1.7 s is before 2 s,
            // so the gap runs from 1.2 s to 1.75 s. The next one is due when a pts passes 2.25 s.
            const GstClockTime until = pts - kLagLeft;
            gst_pad_push_event(other.pad, gst_event_new_gap(other.end, until - other.end));
            other.end = until;
        }
    }
    // The times are read before the push, which takes the buffer away.
    if (GST_CLOCK_TIME_IS_VALID(pts)) {
        slot.position = pts;
        // The latest end: with B-frames a frame may end before the one before it.
        const GstClockTime end =
            GST_BUFFER_DURATION_IS_VALID(buffer) ? pts + GST_BUFFER_DURATION(buffer) : pts;
        if (!GST_CLOCK_TIME_IS_VALID(slot.end) || end > slot.end) slot.end = end;
    }
    const GstFlowReturn ret = gst_pad_push(slot.pad, buffer);
    return gst_flow_combiner_update_pad_flow(flows_, slot.pad, ret);
}

void SourcePads::Gap(GstClockTime until) {
    for (PadSlot& slot : slots_) {
        if (!slot.pad) continue;
        // Set even where no gap event follows: without a segment sent, without a known end, or
        // with `until` not past that end, there is no stretch to announce.
        slot.discont = true;
        if (slot.needSegment || !GST_CLOCK_TIME_IS_VALID(slot.end) ||
            !GST_CLOCK_TIME_IS_VALID(until) || until <= slot.end)
            continue;
        gst_pad_push_event(slot.pad, gst_event_new_gap(slot.end, until - slot.end));
        slot.end = until;
    }
}

void SourcePads::MarkDiscont() {
    for (PadSlot& slot : slots_) slot.discont = true;
}

void SourcePads::SetSegment(const GstSegment& segment, guint32 seqnum) {
    segment_ = segment;
    segmentSeqnum_ = seqnum;
    for (PadSlot& slot : slots_) {
        slot.needSegment = true;
        slot.discont = true;
        slot.done = slot.ended = false;
        slot.end = GST_CLOCK_TIME_NONE;
        slot.position = GST_CLOCK_TIME_NONE;
    }
}

bool SourcePads::PushEvent(GstEvent* event) {
    bool any = false;
    // The push stands left of the ||, so that the second pad gets the event even when the first
    // has taken it.
    for (PadSlot& slot : slots_)
        if (slot.pad) any = gst_pad_push_event(slot.pad, gst_event_ref(event)) || any;
    gst_event_unref(event);
    return any;
}

void SourcePads::EndStream(rec::MediaType type) {
    PadSlot& slot = Slot(type);
    if (!slot.pad || slot.ended) return;
    Prepare(slot);
    GstEvent* eos = gst_event_new_eos();
    gst_event_set_seqnum(eos, segmentSeqnum_);
    gst_pad_push_event(slot.pad, eos);
    // `ended` keeps PushEos from sending a second EOS, and `done` makes AllDone count the pad.
    slot.ended = slot.done = true;
}

void SourcePads::PushEos(guint32 seqnum) {
    for (PadSlot& slot : slots_) {
        if (!slot.pad || slot.ended) continue;
        Prepare(slot);
        GstEvent* eos = gst_event_new_eos();
        if (seqnum != GST_SEQNUM_INVALID) gst_event_set_seqnum(eos, seqnum);
        gst_pad_push_event(slot.pad, eos);
    }
}

void SourcePads::ResetFlows() { gst_flow_combiner_reset(flows_); }

// False while there is no pad, so that a recording whose pads are still to come does not count as
// finished.
bool SourcePads::AllDone() const {
    bool any = false;
    for (const PadSlot& slot : slots_) {
        if (!slot.pad) continue;
        if (!slot.done) return false;
        any = true;
    }
    return any;
}

GstClockTime SourcePads::Position() const {
    GstClockTime position = GST_CLOCK_TIME_NONE;
    for (const PadSlot& slot : slots_)
        if (GST_CLOCK_TIME_IS_VALID(slot.position) &&
            (!GST_CLOCK_TIME_IS_VALID(position) || slot.position > position))
            position = slot.position;
    return position;
}

}  // namespace zrsp_gst
