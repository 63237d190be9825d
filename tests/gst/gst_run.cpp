/*
 * Feeds a stream through zrspdemux and keeps the buffers, events and messages that come out, for
 * tests to inspect. PushRun pushes chunks and empties the harness queues and the bus after each
 * one. PullRun lets a pipeline run on its own threads, where pad probes record the data under a
 * mutex that the reading side takes too. Recorded items hold counted references, which the Clear
 * methods and Unref give back; pointers from Buffers, Events and LastCaps take no reference of
 * their own, so use them before that.
 */
#include "gst_run.h"

#include <algorithm>

namespace zrsp_gst_test {

std::vector<GstBuffer*> PadOutput::Buffers() const {
    std::vector<GstBuffer*> out;
    for (const PadItem& item : items)
        if (item.buffer) out.push_back(item.buffer);
    return out;
}

std::vector<GstEvent*> PadOutput::Events(GstEventType type) const {
    std::vector<GstEvent*> out;
    for (const PadItem& item : items)
        if (item.event && GST_EVENT_TYPE(item.event) == type) out.push_back(item.event);
    return out;
}

GstCaps* PadOutput::LastCaps() const {
    GstCaps* caps = nullptr;
    // Parsing lends the caps without a reference: they belong to the event. Each caps event
    // overwrites the one before, so the last one wins.
    for (GstEvent* e : Events(GST_EVENT_CAPS)) gst_event_parse_caps(e, &caps);
    return caps;
}

void PadOutput::Clear() {
    for (PadItem& item : items) {
        if (item.buffer) gst_buffer_unref(item.buffer);
        if (item.event) gst_event_unref(item.event);
    }
    items.clear();
}

// Compares for equality, so several types ORed together match nothing; ask for one type at a time.
bool Messages::Has(GstMessageType type) const {
    return std::any_of(all.begin(), all.end(),
                       [&](GstMessage* m) { return GST_MESSAGE_TYPE(m) == type; });
}

std::string Messages::ErrorText() const {
    for (GstMessage* m : all) {
        if (GST_MESSAGE_TYPE(m) != GST_MESSAGE_ERROR) continue;
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(m, &error, &debug);
        std::string text = error ? error->message : "";
        if (debug) text += std::string(" | ") + debug;
        g_clear_error(&error);
        g_free(debug);
        return text;
    }
    return "";
}

void Messages::Clear() {
    for (GstMessage* m : all) gst_message_unref(m);
    all.clear();
}

// Push mode.

PushRun::PushRun(const std::function<void(GstElement*)>& configure) {
    // No source pad is named, because the element's pads appear only while data flows; OnPadAdded
    // gives each its own harness.
    harness_ = gst_harness_new_with_padnames("zrspdemux", "sink", nullptr);
    bus_ = gst_bus_new();
    gst_element_set_bus(harness_->element, bus_);
    if (configure) configure(harness_->element);
    g_signal_connect(harness_->element, "pad-added", G_CALLBACK(OnPadAdded), this);
    gst_harness_set_src_caps_str(harness_, "video/x-zrsp");
}

PushRun::~PushRun() {
    for (auto& [name, pad] : pads) pad.Clear();
    messages.Clear();
    // Messages of the teardown would hold the element, and the element the bus.
    gst_element_set_bus(harness_->element, nullptr);
    for (auto& [name, h] : padHarnesses_) gst_harness_teardown(h);
    gst_harness_teardown(harness_);
    // Flushing drops the messages still queued, and with them their references to the objects that
    // posted them.
    gst_bus_set_flushing(bus_, TRUE);
    gst_object_unref(bus_);
}

void PushRun::OnPadAdded(GstElement* element, GstPad* pad, gpointer data) {
    PushRun* self = static_cast<PushRun*>(data);
    // Wraps the element that harness_ already drives, with no pads at first; only the new source
    // pad is then attached, so this harness does nothing but receive.
    GstHarness* h = gst_harness_new_with_element(element, nullptr, nullptr);
    gst_harness_add_element_src_pad(h, pad);
    const std::string name = GST_PAD_NAME(pad);
    self->padHarnesses_[name] = h;
    self->padOrder.push_back(name);
}

void PushRun::Collect() {
    for (auto& [name, h] : padHarnesses_) {
        PadOutput& out = pads[name];
        // Events and buffers come from two queues: the events that precede
        // the buffers are taken first, the rest after them.
        GstEvent* event;
        while ((event = gst_harness_try_pull_event(h)) != nullptr)
            out.items.push_back({nullptr, event});
        GstBuffer* buffer;
        while ((buffer = gst_harness_try_pull(h)) != nullptr)
            out.items.push_back({buffer, nullptr});
    }
    // Popping hands over the message's reference, which messages.Clear() gives back.
    GstMessage* m;
    while ((m = gst_bus_pop(bus_)) != nullptr) messages.all.push_back(m);
}

// `chunk` is the loop's step and must be above zero. The last piece may be shorter: 10 bytes in
// chunks of 4 go in as 4, 4 and 2. Empty input sends only EOS and returns GST_FLOW_OK.
GstFlowReturn PushRun::Push(const Bytes& bytes, size_t chunk) {
    GstFlowReturn first = GST_FLOW_OK;
    for (size_t at = 0; at < bytes.size(); at += chunk) {
        const size_t n = std::min(chunk, bytes.size() - at);
        const GstFlowReturn ret =
            gst_harness_push(harness_, gst_buffer_new_memdup(bytes.data() + at, n));
        // Collecting after each chunk keeps the output of successive chunks in order, since
        // Collect takes a pad's events before its buffers. It comes before the check so that the
        // output of a failing chunk is kept too.
        Collect();
        if (ret != GST_FLOW_OK) {
            first = ret;
            break;
        }
    }
    // EOS is sent even after a failed push, so its events and messages are collected as well.
    gst_harness_push_event(harness_, gst_event_new_eos());
    Collect();
    return first;
}

// Pull mode.

PullRun::PullRun(const std::string& path, const std::function<void(GstElement*)>& configure) {
    pipeline_ = gst_pipeline_new("pull");
    GstElement* source = gst_element_factory_make("filesrc", "source");
    demuxer_ = gst_element_factory_make("zrspdemux", "demuxer");
    g_object_set(source, "location", path.c_str(), nullptr);
    if (configure) configure(demuxer_);
    // The bin takes ownership of both elements, so demuxer_ is a borrowed pointer that lasts as
    // long as the pipeline.
    gst_bin_add_many(GST_BIN(pipeline_), source, demuxer_, nullptr);
    gst_element_link(source, demuxer_);
    g_signal_connect(demuxer_, "pad-added", G_CALLBACK(OnPadAdded), this);
    g_signal_connect(demuxer_, "no-more-pads", G_CALLBACK(OnNoMorePads), this);
}

void PullRun::OnNoMorePads(GstElement*, gpointer data) {
    PullRun* self = static_cast<PullRun*>(data);
    std::lock_guard<std::mutex> lock(self->mutex_);
    // Never set back to false: once the pads are complete, later SetState calls skip the wait for
    // them.
    self->noMorePads_ = true;
}

PullRun::~PullRun() {
    // Going to NULL stops the streaming threads, so no probe can add items while the output is
    // being cleared.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
    ClearOutput();
    messages.Clear();
}

void PullRun::OnPadAdded(GstElement*, GstPad* pad, gpointer data) {
    PullRun* self = static_cast<PullRun*>(data);
    // The queue gives each pad a thread of its own. Without it, a sink that blocks in preroll
    // would hold up the demuxer before the other pads got data.
    GstElement* queue = gst_element_factory_make("queue", nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    // Without clock sync the sink takes buffers as fast as they come, not at their timestamps.
    g_object_set(sink, "sync", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(self->pipeline_), queue, sink, nullptr);
    gst_element_link(queue, sink);
    // The probe goes on before the pad is linked, so it sees the first events. The flush type is
    // named separately because the downstream type does not cover flush events.
    gst_pad_add_probe(pad,
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                   GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                                   GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                      OnData, self, nullptr);
    GstPad* sinkpad = gst_element_get_static_pad(queue, "sink");
    gst_pad_link(pad, sinkpad);
    gst_object_unref(sinkpad);
    // The sink is brought up before the queue, so that the queue's thread does not push into a
    // sink that is not ready.
    gst_element_sync_state_with_parent(sink);
    gst_element_sync_state_with_parent(queue);
}

GstPadProbeReturn PullRun::OnData(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    PullRun* self = static_cast<PullRun*>(data);
    std::lock_guard<std::mutex> lock(self->mutex_);
    PadOutput& out = self->pads_[GST_PAD_NAME(pad)];
    // The probe only borrows the data, so a reference is taken to keep it past this call.
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER)
        out.items.push_back({gst_buffer_ref(GST_PAD_PROBE_INFO_BUFFER(info)), nullptr});
    else
        out.items.push_back({nullptr, gst_event_ref(GST_PAD_PROBE_INFO_EVENT(info))});
    return GST_PAD_PROBE_OK;
}

// Waits up to 60 seconds and returns null on timeout. Errors and warnings end the wait whatever
// `types` asks for, and messages of other types are discarded from the bus. The result belongs to
// `messages`; callers must not unref it.
GstMessage* PullRun::WaitFor(GstMessageType types) {
    GstBus* bus = gst_element_get_bus(pipeline_);
    GstMessage* m = gst_bus_timed_pop_filtered(
        bus, 60 * GST_SECOND,
        static_cast<GstMessageType>(types | GST_MESSAGE_ERROR | GST_MESSAGE_WARNING));
    gst_object_unref(bus);
    if (m) messages.all.push_back(m);
    return m;
}

bool PullRun::SetState(GstState state) {
    if (gst_element_set_state(pipeline_, state) == GST_STATE_CHANGE_FAILURE) return false;
    GstBus* bus = gst_element_get_bus(pipeline_);
    // READY and NULL sort below PAUSED and skip this wait. Each round blocks for at most 1 ms on
    // the bus, so 60000 rounds come to about 60 seconds; an error ends it early.
    for (int waited = 0; state >= GST_STATE_PAUSED && waited < 60000; ++waited) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (noMorePads_) break;
        }
        GstMessage* error = gst_bus_timed_pop_filtered(bus, GST_MSECOND, GST_MESSAGE_ERROR);
        if (error) {
            messages.all.push_back(error);
            gst_object_unref(bus);
            return false;
        }
    }
    gst_object_unref(bus);
    for (;;) {
        GstState now = GST_STATE_VOID_PENDING;
        const GstStateChangeReturn ret =
            gst_element_get_state(pipeline_, &now, nullptr, 60 * GST_SECOND);
        if (ret == GST_STATE_CHANGE_FAILURE) {
            GstBus* bus = gst_element_get_bus(pipeline_);
            GstMessage* m;
            // Keeps the errors behind the failure, so that ErrorText() can report them.
            while ((m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) != nullptr)
                messages.all.push_back(m);
            gst_object_unref(bus);
            return false;
        }
        if (ret == GST_STATE_CHANGE_SUCCESS || ret == GST_STATE_CHANGE_NO_PREROLL)
            return now == state;
        if (ret == GST_STATE_CHANGE_ASYNC) return false;  // timed out
    }
}

bool PullRun::PlayToEnd(bool stopAtSegmentDone) {
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return false;
    const GstMessageType wanted = static_cast<GstMessageType>(
        GST_MESSAGE_EOS | (stopAtSegmentDone ? GST_MESSAGE_SEGMENT_DONE : 0));
    for (;;) {
        GstMessage* m = WaitFor(wanted);
        if (!m || GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) return false;
        // A warning is kept but does not end playback; the next wait starts with a fresh 60
        // seconds.
        if (GST_MESSAGE_TYPE(m) != GST_MESSAGE_WARNING) return true;
    }
}

// An invalid `stop` leaves the stop position unchanged, through GST_SEEK_TYPE_NONE and -1.
bool PullRun::Seek(GstSeekFlags flags, GstClockTime start, GstClockTime stop) {
    const gboolean ok = gst_element_seek(
        pipeline_, 1.0, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, static_cast<gint64>(start),
        GST_CLOCK_TIME_IS_VALID(stop) ? GST_SEEK_TYPE_SET : GST_SEEK_TYPE_NONE,
        GST_CLOCK_TIME_IS_VALID(stop) ? static_cast<gint64>(stop) : -1);
    if (!ok) return false;
    // A flushing seek makes the sinks preroll again, so this waits for the state to settle before
    // the caller goes on. Other seeks return at once.
    if (flags & GST_SEEK_FLAG_FLUSH) {
        GstState state;
        return gst_element_get_state(pipeline_, &state, nullptr, 60 * GST_SECOND) !=
               GST_STATE_CHANGE_FAILURE;
    }
    return true;
}

// Takes a new reference to each item, which the caller gives back with Unref(). A pad with no
// items, as after ClearOutput(), gets no entry in the copy.
std::map<std::string, PadOutput> PullRun::Output() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::map<std::string, PadOutput> copy;
    for (const auto& [name, pad] : pads_)
        for (const PadItem& item : pad.items)
            copy[name].items.push_back({item.buffer ? gst_buffer_ref(item.buffer) : nullptr,
                                        item.event ? gst_event_ref(item.event) : nullptr});
    return copy;
}

void PullRun::ClearOutput() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [name, pad] : pads_) pad.Clear();
}

void Unref(std::map<std::string, PadOutput>& pads) {
    // The names stay in the map with empty item lists, so a second call has nothing left to
    // release.
    for (auto& [name, pad] : pads) pad.Clear();
}

bool IsDelta(GstBuffer* buffer) {
    return GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
}
bool IsDiscont(GstBuffer* buffer) {
    return GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT);
}

Bytes BytesOf(GstBuffer* buffer) {
    Bytes out(gst_buffer_get_size(buffer));
    // Extracting copies across all the memory blocks of the buffer, so it need not be mapped or
    // contiguous.
    gst_buffer_extract(buffer, 0, out.data(), out.size());
    return out;
}

GstClockTime UnixTimestamp(GstBuffer* buffer) {
    // The caps serve only as the key for the lookup and can go right after it; the meta belongs to
    // the buffer.
    GstCaps* unix = gst_caps_new_empty_simple("timestamp/x-unix");
    GstReferenceTimestampMeta* meta = gst_buffer_get_reference_timestamp_meta(buffer, unix);
    gst_caps_unref(unix);
    return meta ? meta->timestamp : GST_CLOCK_TIME_NONE;
}

std::string BundledSample(const std::string& name) {
    return std::string(ZRSP_SAMPLES_DIR) + "/" + name;
}

}  // namespace zrsp_gst_test
