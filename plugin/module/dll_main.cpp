// The module's system load entry on Windows. The module keeps no per-process
// or per-thread state, so every notification is simply accepted.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
