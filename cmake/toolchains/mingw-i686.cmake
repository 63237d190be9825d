# Cross build for 32-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-i686).
# The test executables run under Wine through the emulator setting.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(ZRSP_MINGW_TRIPLE i686-w64-mingw32)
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

find_program(ZRSP_WINE NAMES wine)
if(ZRSP_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZRSP_WINE})
endif()
