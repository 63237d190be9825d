# Installs the build into a scratch prefix, builds a C consumer against the
# CMake package (shared and static) and against pkg-config (the same), and a
# C++ tool on the recording layer and a C host of its C interface both ways,
# and runs them. A host linked
# statically must not need the shared library.
# -DBUILD_DIR= -DSOURCE_DIR= -DWORK_DIR= -DSAMPLE=
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
file(COPY ${SOURCE_DIR}/tests/install/consumer/ DESTINATION ${WORK_DIR}/consumer)
file(COPY ${SOURCE_DIR}/tests/public_header_c.c DESTINATION ${WORK_DIR}/consumer)
file(RENAME ${WORK_DIR}/consumer/public_header_c.c ${WORK_DIR}/consumer/host.c)
file(COPY ${SOURCE_DIR}/tests/recording_c/recording_c_host.c DESTINATION ${WORK_DIR}/consumer)
run(${CMAKE_COMMAND} -S ${WORK_DIR}/consumer -B ${WORK_DIR}/consumer-build
    -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer-build)
file(GLOB libdirs LIST_DIRECTORIES true ${prefix}/lib*)

function(expect_static host)
  file(READ_ELF ${host} NEEDED needed)
  if("${needed}" MATCHES "ZrStreamParser")
    message(FATAL_ERROR "${host} is linked statically but needs ${needed}")
  endif()
  run(${host})
endfunction()
expect_static(${WORK_DIR}/consumer-build/static_host)

set(ENV{LD_LIBRARY_PATH} "${libdirs}")
run(${WORK_DIR}/consumer-build/shared_host)
set(layer OFF)
if(EXISTS ${prefix}/include/zrsp/recording.h)
  set(layer ON)
  run(${WORK_DIR}/consumer-build/recording_host ${SAMPLE})
  run(${WORK_DIR}/consumer-build/recording_c_host ${SAMPLE})
endif()

find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  file(GLOB_RECURSE pc ${prefix}/*/ZrStreamParser.pc)
  get_filename_component(pcdir "${pc}" DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} "${pcdir}")
  function(pkg_build out source compiler)
    execute_process(COMMAND ${PKG_CONFIG} ${ARGN}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "pkg-config ${ARGN} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    run(${compiler} ${source} ${flags} -o ${out})
  endfunction()
  pkg_build(${WORK_DIR}/pkgconfig_host ${WORK_DIR}/consumer/host.c cc --cflags --libs ZrStreamParser)
  run(${WORK_DIR}/pkgconfig_host)
  foreach(static_flag "" --static)
    pkg_build(${WORK_DIR}/pkgconfig_static_host ${WORK_DIR}/consumer/host.c cc
              ${static_flag} --cflags --libs ZrStreamParserStatic)
    expect_static(${WORK_DIR}/pkgconfig_static_host)
  endforeach()
  if(layer)
    pkg_build(${WORK_DIR}/pkgconfig_recording_host ${WORK_DIR}/consumer/recording_host.cpp "c++;-std=c++17"
              --cflags --libs ZrStreamParserRecording)
    run(${WORK_DIR}/pkgconfig_recording_host ${SAMPLE})
    pkg_build(${WORK_DIR}/pkgconfig_recording_c_host ${WORK_DIR}/consumer/recording_c_host.c cc
              --cflags --libs zrsp_recording)
    run(${WORK_DIR}/pkgconfig_recording_c_host ${SAMPLE})
  endif()
endif()
message(STATUS "installed package works")
