#include "pinned_folder.h"

#include <winternl.h>

#include <cstring>
#include <vector>

#include "folder_flush.h"
#include "sharing.h"
#include "status_map.h"
#include "wide_path.h"
#include "zksupt.h"

namespace zksupt {
namespace {

// What NtQueryObject answers when the name does not fit (ntstatus.h and
// windows.h do not go together): STATUS_BUFFER_OVERFLOW,
// STATUS_INFO_LENGTH_MISMATCH, STATUS_BUFFER_TOO_SMALL.
constexpr NTSTATUS kBufferOverflow = static_cast<NTSTATUS>(0x80000005L);
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);
constexpr NTSTATUS kBufferTooSmall = static_cast<NTSTATUS>(0xC0000023L);
// Enough for a few hundred names at once.
constexpr std::size_t kListingBytes = std::size_t{64} * 1024;
// FILE_ADD_FILE: a writer creates its lock and temporary files there, and a
// folder's flush needs write access to it.
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | FILE_ADD_FILE;
// The NT form of a drive path, as Wine names open files.
constexpr std::wstring_view kNtDrivePrefix = L"\\??\\";

DWORD ErrorOf(NTSTATUS status) { return NT_SUCCESS(status) ? DWORD{ERROR_SUCCESS} : RtlNtStatusToDosError(status); }

bool ObjectNameOf(HANDLE object, std::wstring& out) {
    std::vector<unsigned char> buffer(sizeof(OBJECT_NAME_INFORMATION) + MAX_PATH * sizeof(wchar_t));
    for (;;) {
        ULONG needed = 0;
        const NTSTATUS status = NtQueryObject(object, ObjectNameInformation, buffer.data(),
                                              static_cast<ULONG>(buffer.size()), &needed);
        const bool tooSmall = status == kBufferOverflow || status == kInfoLengthMismatch || status == kBufferTooSmall;
        if (tooSmall && needed > buffer.size()) {
            buffer.resize(needed);
            continue;
        }
        if (!NT_SUCCESS(status)) return false;
        const auto* info = reinterpret_cast<const OBJECT_NAME_INFORMATION*>(buffer.data());
        out.assign(info->Name.Buffer, info->Name.Length / sizeof(wchar_t));
        return true;
    }
}

std::wstring_view ListedName(const FILE_ID_BOTH_DIR_INFO& entry) {
    return {entry.FileName, entry.FileNameLength / sizeof(wchar_t)};
}

std::wstring_view ListedShortName(const FILE_ID_BOTH_DIR_INFO& entry) {
    return {entry.ShortName, static_cast<std::size_t>(entry.ShortNameLength) / sizeof(wchar_t)};
}

// Whether the one entry of the folder that name can reach, ignoring case or
// as a short name, is listed as found; false when there are several, as
// b.ini and B.INI side by side under Wine.
bool IsOnlyMatchListedAs(HANDLE folder, std::wstring_view name, std::wstring_view found) {
    int matches = 0;
    bool listedAsFound = false;
    ForEachListed(folder, [&](const FILE_ID_BOTH_DIR_INFO& entry) {
        if (!EqualIgnoringCase(ListedName(entry), name) && !EqualIgnoringCase(ListedShortName(entry), name)) return;
        ++matches;
        listedAsFound = ListedName(entry) == found;
    });
    return matches == 1 && listedAsFound;
}

// Whether resolved, the object name of an entry opened as name relative to
// folder, is folderName (the folder's object name) followed by the name the
// entry has in the folder.
bool IsNamedIn(HANDLE folder, std::wstring_view folderName, std::wstring_view resolved, std::wstring_view name) {
    // The folder's name ends in a separator only at the volume's root.
    const std::size_t prefix = folderName.ends_with(L'\\') ? folderName.size() : folderName.size() + 1;
    if (folderName.empty() || resolved.size() <= prefix || !resolved.starts_with(folderName) ||
        resolved[prefix - 1] != L'\\')
        return false;
    const std::wstring_view found = resolved.substr(prefix);
    return found == name || IsOnlyMatchListedAs(folder, name, found);
}

}  // namespace

bool QueryEntry(HANDLE entry, EntryFacts& out) {
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(entry, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(entry, FileStandardInfo, &standard, sizeof standard))
        return false;
    out.attributes = basic.FileAttributes;
    out.links = standard.NumberOfLinks;
    out.size = static_cast<ULONGLONG>(standard.EndOfFile.QuadPart);
    return ObjectNameOf(entry, out.name);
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
    if (!StandsAtItsPath()) {
        folder_.reset();
        return SM_STATUS_IO_ERROR;
    }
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
    return IsNamedIn(folder_.get(), resolvedName_, entry.name, name);
}

// Under Wine a Unix symbolic link at the folder's path opens as the folder
// it leads to, with that folder's attributes, and only the resolved name
// tells: where it is the NT form of the path opened, nothing on the way was
// a link; where it differs (a link, or a spelling the system matched:
// another case, a short name), the folder must stand under its own name in
// the folder above, as an entry in the folder must. Windows names a folder
// by its volume's device and shows a link at its path as a reparse point,
// which Open refuses by its attributes.
bool PinnedFolder::StandsAtItsPath() const {
    if (!resolvedName_.starts_with(kNtDrivePrefix) || resolvedName_ == NtPathOf(path_)) return true;
    const std::wstring above = ParentFolder(path_);
    if (above.size() >= path_.size()) return true;  // a root: no link at its name
    // Followed where it is a link itself: links further up lead where they
    // lead, as on Windows.
    const zk::unique_hfile parent(CreateFileW(above.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAll,
                                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    std::wstring parentName;
    return parent && ObjectNameOf(parent.get(), parentName) &&
           IsNamedIn(parent.get(), parentName, resolvedName_, LeafName(path_));
}

bool ListChunk(HANDLE folder, bool restart, std::vector<unsigned char>& buffer) {
    buffer.resize(kListingBytes);
    return GetFileInformationByHandleEx(folder, restart ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo,
                                        buffer.data(), static_cast<DWORD>(buffer.size())) != FALSE;
}

}  // namespace zksupt
