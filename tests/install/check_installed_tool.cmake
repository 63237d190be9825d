# Installs the build into a fresh prefix outside the build tree and runs the
# installed zrsp there as a user would: without LD_LIBRARY_PATH, so it must
# find the library through its own RUNPATH, and with no path into the build.
# -DBUILD_DIR= -DSAMPLE=
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

if(DEFINED ENV{TMPDIR})
  set(tmp $ENV{TMPDIR})
else()
  set(tmp /tmp)
endif()
string(RANDOM LENGTH 10 tag)
set(prefix ${tmp}/zrsp-installed-${tag})
file(REMOVE_RECURSE ${prefix})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(tool ${prefix}/bin/zrsp)
file(READ_ELF ${tool} RUNPATH runpath RPATH rpath)
string(FIND "${runpath}${rpath}" "${BUILD_DIR}" inBuild)
if(NOT inBuild EQUAL -1 OR NOT runpath MATCHES "^\\$ORIGIN/\\.\\./lib")
  file(REMOVE_RECURSE ${prefix})
  message(FATAL_ERROR "installed zrsp has RUNPATH '${runpath}' (RPATH '${rpath}'), "
                      "expected one relative to the binary")
endif()

unset(ENV{LD_LIBRARY_PATH})
execute_process(COMMAND ${tool} info ${SAMPLE} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE ${prefix})
if(NOT rc EQUAL 0 OR NOT out MATCHES "format: +4 ")
  message(FATAL_ERROR "the installed zrsp does not run (${rc}):\n${out}\n${err}")
endif()
message(STATUS "installed zrsp runs: RUNPATH ${runpath}")
