/*
 * Registers the demuxer element and then the type finder, through one init function that serves
 * both the loadable module and static registration.
 */
#include "plugin_init.h"

#include "recording_typefind.h"
#include "zrsp_demux.h"

#ifndef ZRSP_GST_VERSION
#define ZRSP_GST_VERSION "0"
#endif

gboolean zrsp_gst_plugin_init(GstPlugin* plugin) {
    // The type finder is registered only if the element was; either failure fails the plugin.
    return gst_element_register(plugin, "zrspdemux", GST_RANK_PRIMARY, ZRSP_TYPE_DEMUX) &&
           zrsp_gst::RegisterRecordingTypeFind(plugin);
}

gboolean zrsp_gst_register_static(void) {
    return gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "zrsp",
                                      "Demuxer and type finder for ZrStreamParser recordings",
                                      zrsp_gst_plugin_init, ZRSP_GST_VERSION, "Proprietary",
                                      "ZrStreamParser", "ZrStreamParser", "ZrStreamParser");
}
