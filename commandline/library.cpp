#include "library.h"

#include <string_view>

namespace zktirnctl {
namespace {

constexpr char kLibraryName[] = "zktirn64.dll";

// The full path of the running program, however long.
std::string ProgramPath() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string LibraryPath() {
    const std::string program = ProgramPath();
    const size_t slash = program.find_last_of("\\/");
    return (slash == std::string::npos ? std::string() : program.substr(0, slash + 1)) + kLibraryName;
}

std::string SystemMessage(DWORD code) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string message = n != 0 && text != nullptr ? std::string(text, n) : std::string();
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.'))
        message.pop_back();
    return "error " + std::to_string(code) + (message.empty() ? "" : " (" + message + ")");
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
    const std::string path = LibraryPath();
    // The altered search order makes the DLL's own folder the first place
    // where its import zksupt64.dll is looked for.
    unique_hmodule module(LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!module) {
        library.error_ = "cannot load " + path + ": " + SystemMessage(GetLastError());
        return library;
    }
    if (const char* missing = ResolveAll(module.get(), &library.exports_)) {
        library.error_ = path + " does not export " + missing;
        return library;
    }
    library.module_ = std::move(module);
    return library;
}

}  // namespace zktirnctl
