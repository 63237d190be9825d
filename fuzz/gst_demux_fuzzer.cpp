// zrspdemux in push mode through GstHarness, as a pipe or the network feeds
// it: the input's first two bytes choose the size of the pieces (1 to 16,384
// bytes, little-endian, modulo), the rest is the stream, then EOS. A harness
// is attached to every pad the element adds and takes everything.
//
// Besides what the sanitizers catch: every buffer holds bytes, comes after
// caps and a segment, and is not decoded after it is shown; the run ends
// with an error on the bus or with EOS on every pad (nothing hangs, nothing
// is left unfinished).
#include <gst/check/gstharness.h>
#include <gst/gst.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "plugin_init.h"

namespace {

struct PadCheck {
    GstHarness* harness = nullptr;
    bool caps = false, segment = false, eos = false;
};

struct Run {
    std::map<std::string, PadCheck> pads;
};

[[noreturn]] void Broken(const std::string& what) {
    std::fprintf(stderr, "broken invariant: %s\n", what.c_str());
    std::abort();
}

void OnPadAdded(GstElement* element, GstPad* pad, gpointer data) {
    Run* run = static_cast<Run*>(data);
    PadCheck& check = run->pads[GST_PAD_NAME(pad)];
    if (check.harness) Broken(std::string("pad added twice: ") + GST_PAD_NAME(pad));
    check.harness = gst_harness_new_with_element(element, nullptr, nullptr);
    gst_harness_add_element_src_pad(check.harness, pad);
}

void Take(Run* run) {
    for (auto& [name, check] : run->pads) {
        GstEvent* event;
        while ((event = gst_harness_try_pull_event(check.harness)) != nullptr) {
            switch (GST_EVENT_TYPE(event)) {
            case GST_EVENT_CAPS: check.caps = true; break;
            case GST_EVENT_SEGMENT: check.segment = true; break;
            case GST_EVENT_EOS: check.eos = true; break;
            default: break;
            }
            gst_event_unref(event);
        }
        GstBuffer* buffer;
        while ((buffer = gst_harness_try_pull(check.harness)) != nullptr) {
            if (!check.caps || !check.segment) Broken(name + ": a buffer before caps and segment");
            // A frame the layer times before the recording's start has no
            // pts; a decode time is never after the presentation time.
            if (GST_BUFFER_PTS_IS_VALID(buffer) && GST_BUFFER_DTS_IS_VALID(buffer) &&
                GST_BUFFER_DTS(buffer) > GST_BUFFER_PTS(buffer))
                Broken(name + ": dts after pts");
            if (gst_buffer_get_size(buffer) == 0) Broken(name + ": an empty buffer");
            gst_buffer_unref(buffer);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // No plugins but this one, no registry read or written.
    g_setenv("GST_PLUGIN_SYSTEM_PATH_1_0", "", TRUE);
    g_setenv("GST_PLUGIN_PATH_1_0", "", TRUE);
    g_setenv("GST_REGISTRY_1_0", "/dev/null", TRUE);
    g_setenv("GST_REGISTRY_UPDATE", "no", TRUE);
    gst_init(nullptr, nullptr);
    if (!zrsp_gst_register_static()) Broken("the plugin does not register");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t piece =
        1 + (static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8) % 16384;
    data += 2;
    size -= 2;

    Run run;
    GstHarness* h = gst_harness_new_with_padnames("zrspdemux", "sink", nullptr);
    GstBus* bus = gst_bus_new();
    gst_element_set_bus(h->element, bus);
    g_signal_connect(h->element, "pad-added", G_CALLBACK(OnPadAdded), &run);
    gst_harness_set_src_caps_str(h, "video/x-zrsp");
    for (size_t at = 0; at < size; at += piece) {
        const size_t n = size - at < piece ? size - at : piece;
        const GstFlowReturn ret = gst_harness_push(h, gst_buffer_new_memdup(data + at, n));
        Take(&run);
        if (ret != GST_FLOW_OK) break;
    }
    gst_harness_push_event(h, gst_event_new_eos());
    Take(&run);

    bool error = false;
    GstMessage* message;
    while ((message = gst_bus_pop(bus)) != nullptr) {
        error = error || GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
        gst_message_unref(message);
    }
    if (!error) {
        if (run.pads.empty()) Broken("no pads and no error");
        for (const auto& [name, check] : run.pads)
            if (!check.eos) Broken(name + ": no EOS and no error");
    }
    // Messages of the teardown would hold the element, and the element the bus.
    gst_element_set_bus(h->element, nullptr);
    for (auto& [name, check] : run.pads) gst_harness_teardown(check.harness);
    gst_harness_teardown(h);
    gst_bus_set_flushing(bus, TRUE);
    gst_object_unref(bus);
    return 0;
}
