#include "folder_flush.h"

#include <array>
#include <string_view>

#include "back_off.h"
#include "sharing.h"
#include "wide_path.h"

namespace zksupt {
namespace {

// The names the FAT family's file systems give themselves (FAT12 and FAT16
// both say FAT).
constexpr std::array<std::wstring_view, 3> kHollowFlushFileSystems{L"FAT", L"FAT32", L"exFAT"};
// Folders whose answer is kept; past that they are all let go and asked
// again.
constexpr std::size_t kMaxRememberedFolders = 64;

}  // namespace

zk::unique_hfile OpenFolderForWriting(const std::wstring& path, ACCESS_MASK access, DWORD flags) {
    zk::unique_hfile folder;
    const DWORD error = WithBackOff(
        [&] {
            folder = zk::unique_hfile(CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
            return folder ? DWORD{ERROR_SUCCESS} : GetLastError();
        },
        IsSharingConflict);
    SetLastError(error);
    return folder;
}

DWORD FlushFolder(HANDLE folder) { return FlushFileBuffers(folder) ? DWORD{ERROR_SUCCESS} : GetLastError(); }

bool IsFolderFlushRefused(DWORD error) {
    switch (error) {
    // STATUS_INVALID_DEVICE_REQUEST: a network share's folder ("Incorrect
    // function"); STATUS_NOT_SUPPORTED, STATUS_NOT_IMPLEMENTED.
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
    // A file system that takes no flush of this kind of handle. The folder
    // was opened with the write access a flush needs, so access denied here
    // refuses the request, not the caller.
    case ERROR_INVALID_PARAMETER:
    case ERROR_ACCESS_DENIED:
        return true;
    default:
        return false;
    }
}

FolderFlush FolderFlushOf(HANDLE folder) {
    // The longest name the call documents.
    std::array<wchar_t, MAX_PATH + 1> name{};
    if (!GetVolumeInformationByHandleW(folder, nullptr, 0, nullptr, nullptr, nullptr, name.data(),
                                       static_cast<DWORD>(name.size())))
        return FolderFlush::Unknown;
    const std::wstring_view fileSystem(name.data());
    for (const std::wstring_view hollow : kHollowFlushFileSystems)
        if (EqualIgnoringCase(fileSystem, hollow)) return FolderFlush::Hollow;
    return FolderFlush::Writes;
}

FolderFlush FolderFlushMemo::Of(HANDLE folder, const std::wstring& resolvedName) {
    {
        const SharedGuard guard(lock_);
        if (const auto found = known_.find(resolvedName); found != known_.end()) return found->second;
    }
    const FolderFlush kind = FolderFlushOf(folder);
    if (kind == FolderFlush::Unknown) return kind;
    const ExclusiveGuard guard(lock_);
    if (known_.size() >= kMaxRememberedFolders) known_.clear();
    known_[resolvedName] = kind;
    return kind;
}

}  // namespace zksupt
