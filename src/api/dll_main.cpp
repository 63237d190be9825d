// Entry point of the Windows DLL. The library keeps no global state, so there
// is nothing to set up or tear down on any notification.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
