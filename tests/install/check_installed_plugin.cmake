# Installs the build under GStreamer's own prefix, into a scratch DESTDIR,
# as `cmake --install build --prefix /usr` does for a user whatever prefix
# the build was configured with, and checks that the plugin lands in
# GStreamer's plugin directory and loads from there.
# -DBUILD_DIR= -DGST_PREFIX= -DGST_PLUGINSDIR=
if(DEFINED ENV{TMPDIR})
  set(tmp $ENV{TMPDIR})
else()
  set(tmp /tmp)
endif()
string(RANDOM LENGTH 10 tag)
set(destdir ${tmp}/zrsp-gst-installed-${tag})
file(REMOVE_RECURSE ${destdir})
set(ENV{DESTDIR} ${destdir})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${GST_PREFIX}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
unset(ENV{DESTDIR})
set(plugin ${destdir}${GST_PLUGINSDIR}/libgstzrsp.so)
if(NOT rc EQUAL 0 OR NOT EXISTS ${plugin})
  file(REMOVE_RECURSE ${destdir})
  message(FATAL_ERROR "the plugin is not installed to ${GST_PLUGINSDIR} under the prefix ${GST_PREFIX} (${rc}):\n${out}\n${err}")
endif()

set(ENV{GST_PLUGIN_PATH} ${destdir}${GST_PLUGINSDIR})
set(ENV{GST_REGISTRY} ${destdir}/registry.bin)
execute_process(COMMAND gst-inspect-1.0 zrspdemux RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE ${destdir})
if(NOT rc EQUAL 0 OR NOT out MATCHES "libgstzrsp\\.so")
  message(FATAL_ERROR "gst-inspect-1.0 does not load the installed plugin (${rc}):\n${out}\n${err}")
endif()
message(STATUS "plugin installed to ${GST_PLUGINSDIR} and loaded from there")
