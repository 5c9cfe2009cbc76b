#include "folder_creation.h"

#include <windows.h>
#include <sddl.h>

#include <string_view>
#include <vector>

#include "folder_flush.h"
#include "wide_path.h"
#include "zk/handles.h"
#include "zksupt.h"

namespace zksupt {
namespace {

// Inherited by what is created inside, so the INI files get it too.
constexpr wchar_t kCreatedFolderSecurity[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)";

zk::unique_hlocal CreatedFolderDescriptor() {
    zk::unique_hlocal descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kCreatedFolderSecurity, SDDL_REVISION_1,
                                                              descriptor.put(), nullptr))
        return {};
    return descriptor;
}

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A folder that a path names as itself: the full form of a name such as
// C:\zk\COM1 is the device \\.\COM1, which no folder can be made as.
bool CanBeFolder(const std::wstring& path) {
    std::wstring full(path.size() + MAX_PATH, L'\0');
    const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    return n != 0 && n < full.size() && !std::wstring_view(full.data(), n).starts_with(L"\\\\.\\");
}

// Makes a folder just created in parent durable there (folder_flush.h).
// Opened by path with the access that creating a folder needed. A refusal
// leaves it to the flushes of the write that follows: on file systems that
// refuse folder flushes, the renamed file's flush is what orders the
// creation before the write.
bool FlushParent(const std::wstring& parent) {
    const zk::unique_hfile folder = OpenFolderForWriting(parent, FILE_ADD_SUBDIRECTORY, FILE_FLAG_BACKUP_SEMANTICS);
    if (!folder) return IsFolderFlushRefused(GetLastError());
    const DWORD error = FlushFolder(folder.get());
    return error == ERROR_SUCCESS || IsFolderFlushRefused(error);
}

}  // namespace

int32_t EnsureFolder(const std::wstring& folder) {
    // The missing folders, innermost first.
    std::vector<std::wstring> missing;
    for (std::wstring at = folder; !IsFolder(at);) {
        if (at.empty() || !CanBeFolder(at)) return SM_STATUS_NO_FILE;
        missing.push_back(at);
        std::wstring parent = ParentFolder(at);
        if (parent.size() >= at.size() || parent.empty()) return SM_STATUS_NO_FILE;
        at = std::move(parent);
    }
    if (missing.empty()) return SM_STATUS_OK;
    const zk::unique_hlocal descriptor = CreatedFolderDescriptor();
    if (!descriptor) return SM_STATUS_IO_ERROR;
    SECURITY_ATTRIBUTES security{sizeof security, descriptor.get(), FALSE};
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (CreateDirectoryW(it->c_str(), &security)) continue;
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS && IsFolder(*it)) continue;  // made meanwhile by another writer
        return error == ERROR_ACCESS_DENIED ? SM_STATUS_ACCESS_DENIED : SM_STATUS_NO_FILE;
    }
    for (const std::wstring& created : missing) {
        if (!FlushParent(ParentFolder(created))) return SM_STATUS_IO_ERROR;
    }
    return SM_STATUS_OK;
}

}  // namespace zksupt
