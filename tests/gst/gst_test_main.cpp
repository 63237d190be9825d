// The tests register the plugin in their own process (the module is for
// gst-launch and friends); GST_REGISTRY points into the build tree.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include "plugin_init.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    gst_init(&argc, &argv);
    if (!zrsp_gst_register_static()) return 1;
    const int result = RUN_ALL_TESTS();
    gst_deinit();
    return result;
}
