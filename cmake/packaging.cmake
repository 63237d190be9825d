# Debian packages of a build configured with the prefix /usr, split as
# Debian splits a library:
#
#   libzrstreamparser1      runtime   the shared library, named after its SONAME
#   libzrsp-recording1      recording_runtime  the recording layer's C interface
#   libzrstreamparser-dev   dev       headers, link names, static libraries,
#                                     CMake package and pkg-config files
#   zrsp                    tool      the command-line tool
#   gstreamer1.0-zrsp       gstreamer the plugin, in GStreamer's plugin directory
#
# `cpack -G DEB` in the build tree writes them; scripts/package.sh does it
# with the distribution's compiler flags and checks the result with lintian.
# Run-time dependencies come from dpkg-shlibdeps; the library's package
# carries a shlibs and a symbols file and the ldconfig trigger, so that
# packages built against it depend on a version that has every symbol they use.

set(ZRSP_PACKAGE_MAINTAINER
  "ZrStreamParser maintainers <maintainers@users.noreply.c-seed-4b32fcf6.example>"
  CACHE STRING "Maintainer field of the Debian packages")
set(ZRSP_PACKAGE_REVISION "1" CACHE STRING "Debian revision of the packages")

set(zrsp_soname_package "libzrstreamparser${PROJECT_VERSION_MAJOR}")
# libzrsp_recording.so.1: Debian's package names have no underscore.
set(zrsp_recording_soname_package "libzrsp-recording1")
set(zrsp_doc_source ${PROJECT_SOURCE_DIR}/packaging/debian)
set(zrsp_doc_build ${PROJECT_BINARY_DIR}/packaging/debian)

# Every package has its copyright file and changelog in
# /usr/share/doc/<package>/, as Debian's policy asks.
# The date honours SOURCE_DATE_EPOCH (scripts/package.sh sets it to the
# commit's), so that rebuilding a commit gives the same packages.
string(TIMESTAMP zrsp_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
function(zrsp_package_docs component package)
  set(ZRSP_DEB_PACKAGE ${package})
  set(ZRSP_DEB_VERSION ${PROJECT_VERSION}-${ZRSP_PACKAGE_REVISION})
  set(ZRSP_DEB_MAINTAINER ${ZRSP_PACKAGE_MAINTAINER})
  set(ZRSP_DEB_DATE ${zrsp_changelog_date})
  set(dir ${zrsp_doc_build}/${package})
  configure_file(${zrsp_doc_source}/changelog.Debian.in ${dir}/changelog.Debian @ONLY)
  file(REMOVE ${dir}/changelog.Debian.gz)
  execute_process(COMMAND gzip -9 -n ${dir}/changelog.Debian RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${dir}/changelog.Debian")
  endif()
  install(FILES ${zrsp_doc_source}/copyright ${dir}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    COMPONENT ${component})
endfunction()

set(zrsp_components runtime dev)
zrsp_package_docs(runtime ${zrsp_soname_package})
zrsp_package_docs(dev libzrstreamparser-dev)
set(zrsp_dev_depends "${zrsp_soname_package} (= ${PROJECT_VERSION}-${ZRSP_PACKAGE_REVISION})")
if(TARGET zrsp_recording_c)
  list(APPEND zrsp_components recording_runtime)
  zrsp_package_docs(recording_runtime ${zrsp_recording_soname_package})
  string(APPEND zrsp_dev_depends
    ", ${zrsp_recording_soname_package} (= ${PROJECT_VERSION}-${ZRSP_PACKAGE_REVISION})")
endif()
if(TARGET zrsp)
  list(APPEND zrsp_components tool)
  zrsp_package_docs(tool zrsp)
  configure_file(${zrsp_doc_source}/zrsp.1 ${zrsp_doc_build}/zrsp.1 COPYONLY)
  file(REMOVE ${zrsp_doc_build}/zrsp.1.gz)
  execute_process(COMMAND gzip -9 -n ${zrsp_doc_build}/zrsp.1 RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${zrsp_doc_build}/zrsp.1")
  endif()
  install(FILES ${zrsp_doc_build}/zrsp.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
endif()
if(TARGET gstzrsp)
  list(APPEND zrsp_components gstreamer)
  zrsp_package_docs(gstreamer gstreamer1.0-zrsp)
endif()

find_program(ZRSP_DPKG dpkg)
set(zrsp_deb_arch amd64)
if(ZRSP_DPKG)
  execute_process(COMMAND ${ZRSP_DPKG} --print-architecture
    OUTPUT_VARIABLE zrsp_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zrstreamparser)
set(CPACK_PACKAGE_VENDOR "ZrStreamParser")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ZRSP_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${zrsp_components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZRSP_PACKAGE_REVISION})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${zrsp_deb_arch})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZRSP_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The shlibs file goes into the package of every shared library with a
# SONAME, that is the runtime package alone.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Our own library, for dpkg-shlibdeps on the tool: the file is found in the
# runtime package's staging directory, its package from a shlibs.local.
set(CPACK_ZRSP_SHLIBS_LOCAL
  "libZrStreamParser ${PROJECT_VERSION_MAJOR} ${zrsp_soname_package} (>= ${PROJECT_VERSION})")
set(CPACK_ZRSP_SHLIBS_LOCAL_COMPONENTS tool recording_runtime)
set(CPACK_ZRSP_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/packaging_shlibs_local.cmake
  ${CMAKE_CURRENT_LIST_DIR}/packaging_strip_comments.cmake)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${PROJECT_BINARY_DIR}/packages/_CPack_Packages/Linux/DEB/${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-Linux/runtime/${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${zrsp_soname_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The symbols file dates each export (a new export gets the version that
# brings it), so that a package built against the library depends on the
# oldest version that has what it uses; the trigger runs ldconfig once for
# all libraries installed together.
function(zrsp_library_control component symbols)
  set(dir ${zrsp_doc_build}/control-${component})
  configure_file(${zrsp_doc_source}/${symbols} ${dir}/symbols COPYONLY)
  configure_file(${zrsp_doc_source}/ldconfig.triggers ${dir}/triggers COPYONLY)
  string(TOUPPER ${component} name)
  set(CPACK_DEBIAN_${name}_PACKAGE_CONTROL_EXTRA ${dir}/symbols ${dir}/triggers PARENT_SCOPE)
  set(CPACK_DEBIAN_${name}_PACKAGE_CONTROL_STRICT_PERMISSION ON PARENT_SCOPE)
endfunction()
zrsp_library_control(runtime libzrstreamparser.symbols)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
 "cuts framed MPEG-4 visual and audio byte streams into frames
A small C++ library with a plain C interface that cuts a proprietary
audio/video byte stream (MPEG-4 Part 2 visual video and audio in frame
headers of the stream's own making, five framings) into whole frames with
media type, key-frame flag, picture size, rate, date and time.
.
This package holds the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libzrstreamparser-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${zrsp_dev_depends}")
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEV_DESCRIPTION
 "cuts framed MPEG-4 visual and audio byte streams into frames - development files
A small C++ library with a plain C interface that cuts a proprietary
audio/video byte stream into whole frames.
.
This package holds the header, the static library, the CMake package
(find_package(ZrStreamParser)) and the pkg-config file.")

set(CPACK_DEBIAN_RECORDING_RUNTIME_PACKAGE_NAME ${zrsp_recording_soname_package})
set(CPACK_DEBIAN_RECORDING_RUNTIME_PACKAGE_SECTION libs)
zrsp_library_control(recording_runtime libzrsp-recording.symbols)
set(CPACK_DEBIAN_RECORDING_RUNTIME_DESCRIPTION
  "ZrStreamParser recordings through a plain C interface
The recording layer of ZrStreamParser behind a plain C interface
(zrsp_recording.h): streams with their codecs, packets with key flags and
times on the recorder's clock, segments and gaps of a recording, for hosts
in C or any language with a foreign function interface.
.
This package holds the shared library.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME zrsp)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION video)
# remux --burn-clock draws in DejaVu Sans Mono; everything else works without it.
set(CPACK_DEBIAN_TOOL_PACKAGE_RECOMMENDS fonts-dejavu-core)
set(CPACK_DEBIAN_TOOL_DESCRIPTION
 "inspects, extracts and remuxes ZrStreamParser recordings
zrsp shows the format, frames, streams, gaps and times of recordings of
the five framings, extracts elementary streams, packs test streams,
remuxes recordings to Matroska, MOV or MP4 and writes offline reports.")

set(CPACK_DEBIAN_GSTREAMER_PACKAGE_NAME gstreamer1.0-zrsp)
set(CPACK_DEBIAN_GSTREAMER_PACKAGE_SECTION video)
set(CPACK_DEBIAN_GSTREAMER_DESCRIPTION
 "GStreamer plugin for ZrStreamParser recordings
The zrspdemux element and a type finder, so that GStreamer players and
pipelines (playbin, decodebin, gst-play-1.0) open recordings of the five
framings.")

include(CPack)
