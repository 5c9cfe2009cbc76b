// What a DLL linked with the static C++ runtime gives back itself when a
// host unloads it.
#pragma once

#include <windows.h>

#if defined(__GLIBCXX__)
namespace __gnu_cxx {
// libstdc++'s own: frees the emergency pool for exceptions thrown when
// memory runs out, which the runtime allocates as it starts (about 73 KB)
// and otherwise never frees.
void __freeres() noexcept;  // NOLINT(bugprone-reserved-identifier): the runtime's name, declared, not made up
}  // namespace __gnu_cxx
#endif

namespace zk {

// For DllMain. When a host unloads the DLL with FreeLibrary, the runtime's
// emergency pool is freed; without this every load and unload leaves one in
// the process's heap. At process exit (reserved not null) memory goes with
// the process, and other threads may still be in the DLL's code.
inline void ReleaseRuntimeOnUnload(DWORD reason, LPVOID reserved) noexcept {
#if defined(__GLIBCXX__)
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) __gnu_cxx::__freeres();
#else
    (void)reason;
    (void)reserved;
#endif
}

}  // namespace zk
