// The module's load-notification entry point: nothing to do at load or
// unload, since the class table is constant.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
