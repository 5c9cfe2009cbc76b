// The support library's entry point. Nothing is prepared on load; on unload
// the static C++ runtime gives back what it would otherwise leave behind.
#include <windows.h>

#include "zk/dll_unload.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    zk::ReleaseRuntimeOnUnload(reason, reserved);
    return TRUE;
}
