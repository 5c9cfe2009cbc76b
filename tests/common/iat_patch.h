// Redirects the calls that one loaded module makes to one imported function,
// by swapping the address in that module's import address table, so that a
// test can count those calls or make them fail without any hook in the
// module's own code. Only the patched module is affected: the test program's
// own calls, and every other module's, still reach the real function. The
// slot is found by the exporting DLL's name as the import table writes it
// (compared ignoring case, e.g. "ADVAPI32.dll", "zksupt64.dll") and the
// function's name, and it is put back when the patch is destroyed.
//
//   LSTATUS WINAPI RefuseSetValue(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD) {
//       return ERROR_ACCESS_DENIED;
//   }
//   zktest::ImportPatch patch(GetModuleHandleA("zktirn64.dll"), "ADVAPI32.dll",
//                             "RegSetValueExA", &RefuseSetValue);
//   auto realSetValue = patch.original<decltype(&RegSetValueExA)>();
//
// A replacement must have the imported function's exact signature and calling
// convention. Patches of different slots may be stacked; patching one slot
// twice works only when the patches are destroyed in reverse order.
#pragma once

#include <windows.h>

#include <vector>

namespace zktest {

// The names the project's binaries import these system DLLs by, as mingw's
// import libraries spell them in the import table.
inline constexpr char kKernel32Dll[] = "KERNEL32.dll";
inline constexpr char kNtdllDll[] = "ntdll.dll";

class ImportPatch {
public:
    // Throws std::runtime_error when the module imports no such function.
    ImportPatch(HMODULE module, const char* dllName, const char* functionName, void* replacement);
    template <typename Fn>
    ImportPatch(HMODULE module, const char* dllName, const char* functionName, Fn* replacement)
        : ImportPatch(module, dllName, functionName, reinterpret_cast<void*>(replacement)) {}
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;
    ~ImportPatch();

    // The address the slot held before: the real function, to forward to.
    template <typename Fn>
    Fn original() const {
        return reinterpret_cast<Fn>(original_);
    }

private:
    std::vector<void**> slots_;  // a DLL may appear in more than one import descriptor
    void* original_ = nullptr;
};

// The import address table slots through which module calls functionName of
// dllName; empty when it has none.
std::vector<void**> FindImportSlots(HMODULE module, const char* dllName, const char* functionName);

}  // namespace zktest
