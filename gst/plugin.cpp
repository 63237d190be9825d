// The plugin module, libgstzrsp.so.
#include <gst/gst.h>

#include "plugin_init.h"

// GST_PLUGIN_DEFINE takes the source package name from this macro, so it must be defined first.
#define PACKAGE "ZrStreamParser"

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, zrsp,
                  "Demuxer and type finder for ZrStreamParser recordings", zrsp_gst_plugin_init,
                  ZRSP_GST_VERSION, "Proprietary", "ZrStreamParser", "ZrStreamParser")
