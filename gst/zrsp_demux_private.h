// What the three units of zrspdemux share: the instance, the state behind
// it, and the steps common to both scheduling modes. zrsp_demux.cpp holds
// the element (pads, activation, queries, events), zrsp_demux_push.cpp the
// chain function and zrsp_demux_pull.cpp the streaming task and seeking.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "packet_hold.h"
#include "source_pads.h"
#include "zrsp/demuxer.h"
#include "zrsp/recording.h"
#include "zrsp/start_hold.h"
#include "zrsp_demux.h"

GST_DEBUG_CATEGORY_EXTERN(zrsp_demux_debug);
#define GST_CAT_DEFAULT zrsp_demux_debug

namespace zrsp_gst {

namespace rec = zrsp::recording;

enum class Scheduling { kNone, kPush, kPull };

// What the element's properties set, read when a recording starts.
struct Settings {
    std::optional<int64_t> startUtcUs;  // "start-time"
    std::string startText;              // as it was set
    bool closeGaps = false;             // "close-gaps"
};

struct DemuxState {
    DemuxState(GstElement* element, GstPadEventFunction onEvent, GstPadQueryFunction onQuery)
        : pads(element, onEvent, onQuery) {}

    Settings settings;                                // under the object lock
    std::atomic<Scheduling> mode{Scheduling::kNone};  // read by the application's thread too
    SourcePads pads;
    PacketHold hold;  // packets running ahead of the other pad
    // The first packet's time since the start or a seek: where a pad without
    // a buffer yet stands.
    GstClockTime holdBase = GST_CLOCK_TIME_NONE;
    GstCaps* unixCaps = nullptr;

    // Push mode.
    std::unique_ptr<rec::Demuxer> demuxer;
    std::optional<rec::StartHold> startHold;  // outputs until the pads are made
    std::vector<bool> announced;              // streams announced, by index
    bool padsReady = false;
    bool failed = false;  // an error was posted: no more input

    // Pull mode.
    std::unique_ptr<rec::Recording> recording;
    uint64_t offset = 0;   // of the next byte to pull
    bool started = false;  // scanned, pads made
    // Of the last packet of each media type (video, audio) in the input.
    std::optional<uint64_t> lastOffset[2];
    GstEvent* pendingSeek = nullptr;  // a seek sent before the task started; object lock
    guint32 lastSeekSeqnum = GST_SEQNUM_INVALID;  // object lock

    // Both. What queries answer, under the object lock: the streaming
    // thread writes them, the application's thread reads them.
    GstClockTime duration = GST_CLOCK_TIME_NONE;
    GstClockTime position = GST_CLOCK_TIME_NONE;  // pts of the latest buffer
    GstSegment publicSegment;
    std::string name;  // of the input, in messages
};

// The options the element gives the recording layer.
rec::Options DemuxOptions(ZrspDemux* self);
// The stream a packet belongs to, in the mode at work.
const rec::StreamInfo& StreamOf(ZrspDemux* self, int index);
// Handles one output of the layer: pads, buffers, gaps. Returns the
// combined flow.
GstFlowReturn HandleOutput(ZrspDemux* self, const rec::Output& out);
// Pushes every packet still held, in time order: before a pause or a seek
// without flushing, and at the end, where `endStreams` sends each pad's
// EOS as soon as it has nothing more to send.
GstFlowReturn ReleaseHeld(ZrspDemux* self, bool endStreams);
// The recording's tags, once its first packet told its start.
void SendRecordingTags(ZrspDemux* self, rec::Format format, rec::ClockSource clock,
                       std::optional<int64_t> originUtcUs);
// Posts an error for a failure of the layer.
void PostLayerError(ZrspDemux* self, const rec::Error& error);
// The input's name for messages: the upstream URI's file, else the element's name.
std::string InputName(ZrspDemux* self);

// Push mode.
GstFlowReturn PushChain(GstPad* pad, GstObject* parent, GstBuffer* buffer);
gboolean PushSinkEvent(GstPad* pad, GstObject* parent, GstEvent* event);
void ResetPush(ZrspDemux* self);

// Pull mode.
void PullLoop(GstPad* sinkpad);
gboolean PullSeek(ZrspDemux* self, GstEvent* event);
void ResetPull(ZrspDemux* self);

}  // namespace zrsp_gst

struct _ZrspDemux {
    GstElement parent;
    GstPad* sinkpad;
    zrsp_gst::DemuxState* state;
};
