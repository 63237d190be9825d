// The element's source pads: one per media type (video_0, audio_0), made
// when the first stream of that type is to be played. A later stream of the
// same type (the recording changed its picture size or audio parameters)
// goes on on the same pad with new caps, as GStreamer's decoders expect.
//
// Before a pad's first buffer it gets, in order: stream-start (made with the
// pad), caps, segment, then the recording's and the stream's tags. Flows of
// all pads are combined (GstFlowCombiner): one pad not linked stops nothing.
#pragma once

#include <gst/base/gstflowcombiner.h>
#include <gst/gst.h>

#include "zrsp/recording_types.h"

namespace zrsp_gst {

namespace rec = zrsp::recording;

class SourcePads {
public:
    SourcePads(GstElement* element, GstPadEventFunction onEvent, GstPadQueryFunction onQuery);
    ~SourcePads();
    SourcePads(const SourcePads&) = delete;
    SourcePads& operator=(const SourcePads&) = delete;

    // Removes every pad and forgets the recording (back to READY).
    void Clear();

    void SetGroupId(guint groupId) { groupId_ = groupId; }
    // The recording's tags, sent on every pad before its first buffer; takes them.
    void SetRecordingTags(GstTagList* tags);

    bool Has(rec::MediaType type) const { return Slot(type).pad != nullptr; }
    bool Empty() const { return !Has(rec::MediaType::kVideo) && !Has(rec::MediaType::kAudio); }
    // A pad for the stream's type, with its caps, added to the element.
    void Add(const rec::StreamInfo& stream);
    // Tells the application that every pad is there; once.
    void NoMorePads();

    // Pushes the buffer on the pad of the stream's type, making the pad if
    // there is none; caps anew first when the stream is another one or its
    // description changed, and what the pad still needs before a buffer.
    // Takes the buffer. Returns the combined flow.
    GstFlowReturn Push(const rec::StreamInfo& stream, GstBuffer* buffer);

    // The recording pauses until `until`: a gap event on every pad from the
    // end of its last buffer; the next buffers are DISCONT.
    void Gap(GstClockTime until);
    // The next buffer of every pad (or of one type's pad) is DISCONT.
    void MarkDiscont();
    void MarkDiscont(rec::MediaType type) { Slot(type).discont = true; }
    // The segment sent before the next buffer of every pad.
    void SetSegment(const GstSegment& segment, guint32 seqnum);
    const GstSegment& segment() const { return segment_; }
    guint32 segmentSeqnum() const { return segmentSeqnum_; }
    // Sends the event on every pad; takes it. False if no pad took it.
    bool PushEvent(GstEvent* event);
    // Sends EOS on every pad (segment and tags first, so that it is a
    // complete stream even without buffers).
    void PushEos(guint32 seqnum);
    void ResetFlows();

    // The stream of this type has no more packets: EOS on its pad now, so
    // that muxers wait no longer for it.
    void EndStream(rec::MediaType type);
    // A pad whose stream passed the segment's stop takes no more buffers.
    void SetDone(rec::MediaType type) { Slot(type).done = true; }
    bool Done(rec::MediaType type) const { return Slot(type).done; }
    bool AllDone() const;
    // Takes no more buffers: ended, or past the segment's stop.
    bool Finished(rec::MediaType type) const { return Slot(type).done || Slot(type).ended; }
    // The latest end of a buffer pushed on the pad (or a gap sent), or NONE.
    GstClockTime End(rec::MediaType type) const { return Slot(type).end; }
    // The latest pts pushed, or NONE.
    GstClockTime Position() const;

private:
    struct PadSlot {
        GstPad* pad = nullptr;
        int stream = -1;
        rec::Rational frameRate;
        bool needSegment = true, needTags = true, discont = true, done = false, ended = false;
        GstClockTime end = GST_CLOCK_TIME_NONE;       // of the last buffer
        GstClockTime position = GST_CLOCK_TIME_NONE;  // its pts
    };
    PadSlot& Slot(rec::MediaType type) { return slots_[type == rec::MediaType::kVideo ? 0 : 1]; }
    const PadSlot& Slot(rec::MediaType type) const {
        return slots_[type == rec::MediaType::kVideo ? 0 : 1];
    }
    void Prepare(PadSlot& slot);
    void SetCaps(PadSlot& slot, const rec::StreamInfo& stream);

    GstElement* element_;
    GstPadEventFunction onEvent_;
    GstPadQueryFunction onQuery_;
    GstFlowCombiner* flows_;
    PadSlot slots_[2];
    guint groupId_ = 0;
    bool noMorePads_ = false;
    GstTagList* recordingTags_ = nullptr;
    GstSegment segment_;
    guint32 segmentSeqnum_ = 0;
};

}  // namespace zrsp_gst
