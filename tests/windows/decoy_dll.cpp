// A decoy of a DLL a host process has loaded for its own use (its Qt5Core.dll, its MinGW or
// other runtime): same file name, none of the real library's exports. A module of ours that
// imported a DLL of that name would be handed this one by the loader, which matches an
// already-loaded module by name, and would fail to load for want of its imports.
#include <windows.h>

extern "C" __declspec(dllexport) int KvsDecoyMarker() { return 0x0DEC0; }

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
