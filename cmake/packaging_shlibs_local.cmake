# Run by CPack after staging, before it builds the packages: dpkg-shlibdeps
# runs in each package's staging directory and takes a debian/shlibs.local
# found there (CPack removes that folder again), so that the packages that
# link our own library, not yet installed, depend on its package.
# CPACK_ZRSP_SHLIBS_LOCAL holds the line, CPACK_ZRSP_SHLIBS_LOCAL_COMPONENTS
# the components with programs linked to the library: only in those does
# dpkg-shlibdeps run, and CPack remove the folder.
foreach(component IN LISTS CPACK_ZRSP_SHLIBS_LOCAL_COMPONENTS)
  set(dir "${CPACK_TEMPORARY_DIRECTORY}/${component}")
  if(IS_DIRECTORY "${dir}")
    file(WRITE "${dir}/debian/shlibs.local" "${CPACK_ZRSP_SHLIBS_LOCAL}\n")
  endif()
endforeach()
