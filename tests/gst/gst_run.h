// Runs zrspdemux in a test and keeps what comes out of each pad.
//
//  - PushRun: push mode through GstHarness; the input in chunks of a given
//    size, then EOS. A harness is attached to every pad the element adds.
//  - PullRun: pull mode in a pipeline, filesrc ! zrspdemux, each pad into a
//    queue and a fakesink; a probe on each pad keeps its buffers and events
//    in order. The test drives the states and seeks.
#pragma once

#include <gst/check/gstharness.h>
#include <gst/gst.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "stream_builder.h"

namespace zrsp_gst_test {

using zrsp_test::Bytes;

// What one pad handed out, in order.
struct PadItem {
    GstBuffer* buffer = nullptr;  // or
    GstEvent* event = nullptr;
};

struct PadOutput {
    std::vector<PadItem> items;
    std::vector<GstBuffer*> Buffers() const;
    std::vector<GstEvent*> Events(GstEventType type) const;
    GstCaps* LastCaps() const;  // of the last caps event, or null
    void Clear();
};

// Messages the element posted, by type.
struct Messages {
    std::vector<GstMessage*> all;
    bool Has(GstMessageType type) const;
    std::string ErrorText() const;  // the first error's message and debug text
    void Clear();
};

class PushRun {
public:
    // `configure` sets the element's properties before the first buffer.
    explicit PushRun(const std::function<void(GstElement*)>& configure = {});
    ~PushRun();
    PushRun(const PushRun&) = delete;
    PushRun& operator=(const PushRun&) = delete;

    // Pushes `bytes` in pieces of `chunk` bytes, then EOS, and collects every
    // pad's output and the messages. Returns the first flow that was not OK.
    GstFlowReturn Push(const Bytes& bytes, size_t chunk);

    GstElement* element() const { return harness_->element; }
    std::map<std::string, PadOutput> pads;
    Messages messages;
    std::vector<std::string> padOrder;  // names as the pads were added

private:
    static void OnPadAdded(GstElement* element, GstPad* pad, gpointer self);
    void Collect();

    GstHarness* harness_;
    GstBus* bus_;
    std::map<std::string, GstHarness*> padHarnesses_;
};

class PullRun {
public:
    PullRun(const std::string& path, const std::function<void(GstElement*)>& configure = {});
    ~PullRun();
    PullRun(const PullRun&) = delete;
    PullRun& operator=(const PullRun&) = delete;

    // Sets the state and waits for it (or an error); false on failure. The
    // sinks come with the pads: PAUSED waits for no-more-pads first.
    bool SetState(GstState state);
    // Plays until EOS, an error or SEGMENT_DONE; true for EOS or segment-done.
    bool PlayToEnd(bool stopAtSegmentDone = false);
    bool Seek(GstSeekFlags flags, GstClockTime start, GstClockTime stop = GST_CLOCK_TIME_NONE);

    GstElement* pipeline() const { return pipeline_; }
    GstElement* demuxer() const { return demuxer_; }
    // A copy of each pad's output so far; Clear() forgets it.
    std::map<std::string, PadOutput> Output();
    void ClearOutput();
    Messages messages;

private:
    static void OnPadAdded(GstElement* element, GstPad* pad, gpointer self);
    static void OnNoMorePads(GstElement* element, gpointer self);
    static GstPadProbeReturn OnData(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    GstMessage* WaitFor(GstMessageType types);

    GstElement* pipeline_;
    GstElement* demuxer_;
    std::mutex mutex_;
    std::map<std::string, PadOutput> pads_;
    bool noMorePads_ = false;  // under mutex_
};

// Owns a copy of every item (for tests that keep outputs longer than a run).
void Unref(std::map<std::string, PadOutput>& pads);

// Buffer helpers.
bool IsDelta(GstBuffer* buffer);
bool IsDiscont(GstBuffer* buffer);
Bytes BytesOf(GstBuffer* buffer);
// The timestamp/x-unix reference timestamp, or NONE.
GstClockTime UnixTimestamp(GstBuffer* buffer);

// Path of a file of samples/.
std::string BundledSample(const std::string& name);

}  // namespace zrsp_gst_test
