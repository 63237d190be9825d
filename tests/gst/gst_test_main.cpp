// The tests register the plugin in their own process (the module is for
// gst-launch and friends); GST_REGISTRY points into the build tree.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include "plugin_init.h"

// Under LeakSanitizer: GLib allocates at load time (a library constructor)
// and keeps what it allocated where LeakSanitizer cannot follow it. The
// suppression matches the whole stack, so malloc unwinds fully.
extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_init\n"; }
extern "C" const char* __lsan_default_options() { return "fast_unwind_on_malloc=0"; }

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    gst_init(&argc, &argv);
    if (!zrsp_gst_register_static()) return 1;
    const int result = RUN_ALL_TESTS();
    gst_deinit();
    return result;
}
