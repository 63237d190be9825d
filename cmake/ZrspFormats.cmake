# The library's framing ids, read from the one table that declares them
# (src/api/format_table.h), for the build's lists of one thing per framing:
# the fuzz harnesses, the round trips through zrsp pack, the check that the
# two agree with the table. ZRSP_FORMAT_IDS holds them in the order of the
# enumeration, without kFormatNone.
set(zrsp_format_table ${PROJECT_SOURCE_DIR}/src/api/format_table.h)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zrsp_format_table})
file(STRINGS ${zrsp_format_table} zrsp_format_lines REGEX "^    kFormat[A-Za-z0-9]+ = [0-9]+,")
set(ZRSP_FORMAT_IDS "")
foreach(line IN LISTS zrsp_format_lines)
  string(REGEX REPLACE "^    kFormat[A-Za-z0-9]+ = ([0-9]+),.*" "\\1" id "${line}")
  if(NOT id EQUAL 0)
    list(APPEND ZRSP_FORMAT_IDS ${id})
  endif()
endforeach()
if(NOT ZRSP_FORMAT_IDS)
  message(FATAL_ERROR "no framing ids in ${zrsp_format_table}")
endif()
