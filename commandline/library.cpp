#include "library.h"

#include "system_message.h"
#include "utf8_text.h"

namespace zktirnctl {
namespace {

constexpr wchar_t kLibraryName[] = L"zktirn64.dll";
// Only the DLL's own folder (where its import zksupt64.dll lies) and the
// system folder are searched for what it imports: never the current folder
// or PATH, where anyone may have put a DLL of that name.
constexpr DWORD kLoadFlags = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

// The full path of the running program, however long. The wide form: the
// ANSI one best-fits what the code page lacks, so that a folder "greek-Ω"
// comes back as "greek-O", which may be another folder.
std::wstring ProgramPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring LibraryPath() {
    const std::wstring program = ProgramPath();
    const size_t slash = program.find_last_of(L"\\/");
    return (slash == std::wstring::npos ? std::wstring() : program.substr(0, slash + 1)) + kLibraryName;
}

template <typename Fn>
bool Resolve(HMODULE module, const char* name, Fn* slot) {
    *slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return *slot != nullptr;
}

// The first export missing from the module, or null when all ten are there.
const char* ResolveAll(HMODULE module, Exports* e) {
    struct Slot {
        const char* name;
        bool found;
    };
    const Slot slots[] = {
        {"TIRNDisableSNMP", Resolve(module, "TIRNDisableSNMP", &e->disableSnmp)},
        {"TIRNDisableSNMPSets", Resolve(module, "TIRNDisableSNMPSets", &e->disableSnmpSets)},
        {"TIRNEnableSNMP", Resolve(module, "TIRNEnableSNMP", &e->enableSnmp)},
        {"TIRNEnableSNMPSets", Resolve(module, "TIRNEnableSNMPSets", &e->enableSnmpSets)},
        {"TIRNGetSNMPSetsStatus", Resolve(module, "TIRNGetSNMPSetsStatus", &e->getSnmpSetsStatus)},
        {"TIRNGetSNMPStatus", Resolve(module, "TIRNGetSNMPStatus", &e->getSnmpStatus)},
        {"TIRNSecGetUserAccessPrivLevel",
         Resolve(module, "TIRNSecGetUserAccessPrivLevel", &e->getUserAccessLevel)},
        {"TIRNSecGetUserGroupPrivLevel", Resolve(module, "TIRNSecGetUserGroupPrivLevel", &e->getUserGroupLevel)},
        {"TIRNSecSetUserAccessPrivLevel",
         Resolve(module, "TIRNSecSetUserAccessPrivLevel", &e->setUserAccessLevel)},
        {"TIRNSecSetUserGroupPrivLevel", Resolve(module, "TIRNSecSetUserGroupPrivLevel", &e->setUserGroupLevel)},
    };
    for (const auto& slot : slots)
        if (!slot.found) return slot.name;
    return nullptr;
}

}  // namespace

Library Library::LoadBesideProgram() {
    Library library;
    const std::wstring path = LibraryPath();
    zk::unique_hmodule module(LoadLibraryExW(path.c_str(), nullptr, kLoadFlags));
    if (!module) {
        library.error_ = "cannot load " + Utf8ForDisplay(path) + ": " + SystemMessage(GetLastError());
        return library;
    }
    if (const char* missing = ResolveAll(module.get(), &library.exports_)) {
        library.error_ = Utf8ForDisplay(path) + " does not export " + missing;
        return library;
    }
    library.module_ = std::move(module);
    return library;
}

}  // namespace zktirnctl
