#include "pinned_folder.h"

#include <winternl.h>

#include <cstring>
#include <vector>

#include "folder_flush.h"
#include "own_entries.h"
#include "status_map.h"
#include "zksupt.h"

namespace zksupt {
namespace {

// STATUS_BUFFER_OVERFLOW: the name did not fit (ntstatus.h and windows.h
// do not go together).
constexpr NTSTATUS kBufferOverflow = static_cast<NTSTATUS>(0x80000005L);
// Enough for a few hundred names at once.
constexpr std::size_t kListingBytes = std::size_t{64} * 1024;
// FILE_ADD_FILE: a writer creates its lock and temporary files there, and a
// folder's flush needs write access to it.
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | FILE_ADD_FILE;

DWORD ErrorOf(NTSTATUS status) { return NT_SUCCESS(status) ? DWORD{ERROR_SUCCESS} : RtlNtStatusToDosError(status); }

std::wstring_view LastComponent(std::wstring_view path) {
    const std::size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

bool EqualIgnoringCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() &&
           CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
               CSTR_EQUAL;
}

}  // namespace

bool QueryEntry(HANDLE entry, EntryFacts& out) {
    std::vector<unsigned char> buffer(sizeof(FILE_ALL_INFORMATION) + MAX_PATH * sizeof(wchar_t));
    for (;;) {
        auto* all = reinterpret_cast<FILE_ALL_INFORMATION*>(buffer.data());
        IO_STATUS_BLOCK io{};
        const NTSTATUS status =
            NtQueryInformationFile(entry, &io, all, static_cast<ULONG>(buffer.size()), FileAllInformation);
        const std::size_t needed = sizeof(FILE_ALL_INFORMATION) + all->NameInformation.FileNameLength;
        if (status == kBufferOverflow && needed > buffer.size()) {
            buffer.resize(needed);
            continue;
        }
        if (!NT_SUCCESS(status)) return false;
        out.attributes = all->BasicInformation.FileAttributes;
        out.links = all->StandardInformation.NumberOfLinks;
        out.size = static_cast<ULONGLONG>(all->StandardInformation.EndOfFile.QuadPart);
        out.name.assign(all->NameInformation.FileName, all->NameInformation.FileNameLength / sizeof(wchar_t));
        return true;
    }
}

int32_t PinnedFolder::Open(const std::wstring& folder) {
    folder_ = OpenFolderForWriting(folder, kFolderAccess, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    resolvedName_.clear();
    path_ = folder;
    if (!folder_) return StatusFromError(GetLastError());
    EntryFacts facts;
    if (!QueryEntry(folder_.get(), facts)) return SM_STATUS_IO_ERROR;
    constexpr DWORD kFolderOnly = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if ((facts.attributes & kFolderOnly) != FILE_ATTRIBUTE_DIRECTORY) {
        folder_.reset();
        return SM_STATUS_IO_ERROR;
    }
    resolvedName_ = std::move(facts.name);
    return SM_STATUS_OK;
}

DWORD PinnedFolder::Open(std::wstring_view name, const EntryRequest& request, zk::unique_hfile& out) const {
    UNICODE_STRING relative{static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                            static_cast<USHORT>(name.size() * sizeof(wchar_t)), const_cast<wchar_t*>(name.data())};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &relative, OBJ_CASE_INSENSITIVE, folder_.get(), request.security);
    IO_STATUS_BLOCK io{};
    HANDLE opened = INVALID_HANDLE_VALUE;
    const NTSTATUS status =
        NtCreateFile(&opened, request.access | SYNCHRONIZE, &attributes, &io, nullptr, request.attributes,
                     request.share, request.disposition, request.options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (!NT_SUCCESS(status)) {
        out.reset();
        return ErrorOf(status);
    }
    out.reset(opened);
    return ERROR_SUCCESS;
}

DWORD PinnedFolder::RenameInto(HANDLE file, std::wstring_view name) const {
    const std::size_t nameBytes = name.size() * sizeof(wchar_t);
    std::vector<unsigned char> request(sizeof(FILE_RENAME_INFORMATION) + nameBytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(request.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = folder_.get();
    rename->FileNameLength = static_cast<ULONG>(nameBytes);
    std::memcpy(rename->FileName, name.data(), nameBytes);
    IO_STATUS_BLOCK io{};
    return ErrorOf(NtSetInformationFile(file, &io, rename, static_cast<ULONG>(request.size()), FileRenameInformation));
}

DWORD PinnedFolder::Flush() const { return FlushFolder(folder_.get()); }

bool PinnedFolder::IsEntryNamed(const EntryFacts& entry, std::wstring_view name) const {
    const std::wstring& folder = resolvedName_;
    const std::wstring& path = entry.name;
    // The folder's name ends in a separator only at the volume's root.
    const std::size_t prefix = folder.ends_with(L'\\') ? folder.size() : folder.size() + 1;
    if (folder.empty() || path.size() <= prefix || !EqualIgnoringCase(std::wstring_view(path).substr(0, folder.size()), folder) ||
        path[prefix - 1] != L'\\')
        return false;
    const std::wstring_view found = std::wstring_view(path).substr(prefix);
    if (EqualIgnoringCase(found, name)) return true;
    // A short (8.3) name reaches the entry under its long name. The listing
    // names a link, not its target, so a link still shows here.
    const std::wstring spelled = path_ + L"\\" + std::wstring(name);
    std::wstring longName(spelled.size() + MAX_PATH, L'\0');
    const DWORD n = GetLongPathNameW(spelled.c_str(), longName.data(), static_cast<DWORD>(longName.size()));
    if (n == 0 || n >= longName.size()) return false;
    return EqualIgnoringCase(LastComponent(std::wstring_view(longName.data(), n)), found);
}

bool PinnedFolder::ListChunk(bool restart, std::vector<unsigned char>& buffer) const {
    buffer.resize(kListingBytes);
    return GetFileInformationByHandleEx(folder_.get(), restart ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo,
                                        buffer.data(), static_cast<DWORD>(buffer.size())) != FALSE;
}

}  // namespace zksupt
