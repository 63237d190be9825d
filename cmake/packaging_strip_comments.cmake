# Run by CPack after staging (and after CPACK_STRIP_FILES stripped the
# programs and shared libraries): the compiler's .comment section, the same
# version string in every object, is dropped from everything that ships, as
# Debian's own packaging tools drop it. CPACK_ZRSP_OBJCOPY names objcopy.
file(GLOB_RECURSE zrsp_staged_files LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS zrsp_staged_files)
  if(IS_SYMLINK "${file}" OR "${file}" MATCHES "/debian/")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 8 HEX)
  # ELF objects, and ar archives of them.
  if(magic MATCHES "^7f454c46" OR magic STREQUAL "213c617263683e0a")
    execute_process(COMMAND ${CPACK_ZRSP_OBJCOPY} --remove-section=.comment "${file}"
      RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "objcopy --remove-section=.comment ${file} failed: ${err}")
    endif()
  endif()
endforeach()
