# What both MinGW-w64 cross builds share; the architecture's file sets
# CMAKE_SYSTEM_PROCESSOR, ZRSP_MINGW_TRIPLE and ZRSP_WINE_NAMES first.
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model: its libstdc++ has std::mutex, which GoogleTest needs.
# Everything is linked statically, so no threading DLL ships with the library.
set(CMAKE_C_COMPILER ${ZRSP_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZRSP_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZRSP_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${ZRSP_MINGW_TRIPLE}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${ZRSP_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config likewise looks at the target's libraries only: a library found
# on the build machine (libavformat for zrsp remux) is not one to link.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${ZRSP_MINGW_TRIPLE}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The test executables run under Wine through the emulator setting.
find_program(ZRSP_WINE NAMES ${ZRSP_WINE_NAMES} PATHS /usr/lib/wine)
if(ZRSP_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZRSP_WINE})
endif()
