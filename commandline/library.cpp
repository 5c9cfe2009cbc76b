#include "library.h"

#include "system_message.h"
#include "utf8_text.h"

namespace zktirnctl {
namespace {

constexpr wchar_t kLibraryName[] = L"zktirn64.dll";
constexpr wchar_t kSupportName[] = L"zksupt64.dll";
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

std::wstring ProgramFolder() {
    const std::wstring program = ProgramPath();
    const size_t slash = program.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : program.substr(0, slash + 1);
}

bool IsFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string Name(const wchar_t* file) { return Utf8ForDisplay(file); }

// zksupt64.dll from where the loader takes zktirn64.dll's import of it:
// beside zktirn64.dll, else the system folder. Once zktirn64.dll is
// loaded, this is the copy it is bound to, held once more.
zk::unique_hmodule LoadSupportAsImported(const std::wstring& folder) {
    const std::wstring beside = folder + kSupportName;
    return zk::unique_hmodule(IsFile(beside) ? LoadLibraryExW(beside.c_str(), nullptr, kLoadFlags)
                                             : LoadLibraryExW(kSupportName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
}

// Why zktirn64.dll did not load. Windows gives the same "module not found"
// whether the DLL is missing or an import of it is, so this looks: is the
// file there, and does its import load alone from where the real load would
// have taken it?
LoadFailure DiagnoseLoad(const std::wstring& folder, DWORD loadError) {
    const std::wstring library = folder + kLibraryName;
    const std::string shown = Utf8ForDisplay(library);
    if (!IsFile(library))
        return {Name(kLibraryName), "cannot load " + shown + ": the file does not exist",
                "reinstall zktirn, or put zktirn64.dll of the release of zktirnctl.exe beside it"};
    const std::wstring besideSupport = folder + kSupportName;
    const bool supportBeside = IsFile(besideSupport);
    const zk::unique_hmodule support = LoadSupportAsImported(folder);
    if (!support && !supportBeside)
        return {Name(kSupportName),
                "cannot load " + shown + ": its import zksupt64.dll is neither beside it nor in the system folder",
                "put zksupt64.dll of the same release beside zktirn64.dll (the current folder and PATH are never "
                "searched), or reinstall zktirn"};
    if (!support)
        return {Name(kSupportName),
                "cannot load " + shown + ": its import " + Utf8ForDisplay(besideSupport) +
                    " does not load: " + SystemMessage(GetLastError()),
                "reinstall zktirn: zksupt64.dll is damaged or not a 64-bit DLL"};
    return {Name(kLibraryName), "cannot load " + shown + ": " + SystemMessage(loadError),
            "reinstall zktirn: zktirn64.dll, or a system DLL it imports, is damaged or missing"};
}

template <typename Fn>
bool Resolve(HMODULE module, const char* name, Fn* slot) {
    *slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return *slot != nullptr;
}

// The first export missing from the module, or null when all are there.
const char* ResolveAll(HMODULE module, Exports* e) {
#define ZKTIRNCTL_RESOLVE(name, member) \
    if (!Resolve(module, #name, &e->member)) return #name;
    ZKTIRNCTL_EXPORTS(ZKTIRNCTL_RESOLVE)
#undef ZKTIRNCTL_RESOLVE
    return nullptr;
}

// Each support export found, or left null: none of them is needed to carry
// out a command.
void ResolveSupport(HMODULE module, Exports* e) {
#define ZKTIRNCTL_RESOLVE_SUPPORT(name, member) Resolve(module, #name, &e->member);
    ZKTIRNCTL_SUPPORT_EXPORTS(ZKTIRNCTL_RESOLVE_SUPPORT)
#undef ZKTIRNCTL_RESOLVE_SUPPORT
}

}  // namespace

Library Library::LoadBesideProgram() {
    Library library;
    const std::wstring folder = ProgramFolder();
    zk::unique_hmodule module(LoadLibraryExW((folder + kLibraryName).c_str(), nullptr, kLoadFlags));
    if (!module) {
        const DWORD error = GetLastError();
        library.failure_ = DiagnoseLoad(folder, error);
        return library;
    }
    if (const char* missing = ResolveAll(module.get(), &library.exports_)) {
        library.failure_ = {missing, Utf8ForDisplay(folder + kLibraryName) + " does not export " + missing,
                            "put zktirn64.dll and zksupt64.dll of the release of zktirnctl.exe beside it, or "
                            "reinstall zktirn"};
        return library;
    }
    library.support_ = LoadSupportAsImported(folder);
    if (library.support_) ResolveSupport(library.support_.get(), &library.exports_);
    library.module_ = std::move(module);
    return library;
}

}  // namespace zktirnctl
