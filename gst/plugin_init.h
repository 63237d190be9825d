// What the plugin registers: the zrspdemux element and the type finder.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

// The plugin's init function (plugin.cpp), also for tests that register the
// plugin in their own process instead of loading the module.
gboolean zrsp_gst_plugin_init(GstPlugin* plugin);

// Registers the plugin statically in this process (gst_init done), under the
// name the module has: "zrsp".
gboolean zrsp_gst_register_static(void);

G_END_DECLS
