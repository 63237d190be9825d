# Export lists of a shared library from its .def file (names and ordinals),
# so that the .def is the one list of the binary interface.
#
# zrsp_export_list(<def> <out-prefix> [STDCALL name=bytes ...])
#   <out-prefix>_NAMES    the exported names, in order
#   <out-prefix>_DEF      a .def for the linker: on 32-bit Windows with the
#                         stdcall names decorated with their argument bytes
#                         (then linked with --kill-at), else the given one
#   <out-prefix>_SCRIPT   on ELF platforms a version script exporting the
#                         names alone
function(zrsp_export_list def prefix)
  cmake_parse_arguments(arg "" "" "STDCALL" ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
  file(STRINGS ${def} lines)
  get_filename_component(base ${def} NAME_WE)
  set(names "")
  set(library "")
  set(decorated "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^LIBRARY[ \t]+([^ \t]+)")
      set(library ${CMAKE_MATCH_1})
    elseif(line MATCHES "^[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]+@([0-9]+)")
      set(name ${CMAKE_MATCH_1})
      set(ordinal ${CMAKE_MATCH_2})
      list(APPEND names ${name})
      if(NOT "${arg_STDCALL}" MATCHES "(^|;)${name}=([0-9]+)")
        message(FATAL_ERROR "${def}: no stdcall argument size for ${name}")
      endif()
      string(APPEND decorated "    ${name}@${CMAKE_MATCH_2} @${ordinal}\n")
    endif()
  endforeach()
  set(${prefix}_NAMES ${names} PARENT_SCOPE)
  if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${base}-stdcall.def)
    file(WRITE ${out} "; Generated from ${def}\nLIBRARY ${library}\nEXPORTS\n${decorated}")
    set(${prefix}_DEF ${out} PARENT_SCOPE)
  else()
    set(${prefix}_DEF ${def} PARENT_SCOPE)
  endif()
  if(NOT WIN32 AND NOT APPLE)
    list(JOIN names ";\n    " joined)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${base}.map)
    file(WRITE ${out} "{\n  global:\n    ${joined};\n  local:\n    *;\n};\n")
    set(${prefix}_SCRIPT ${out} PARENT_SCOPE)
  endif()
endfunction()
