// The readers' side of the folder lock (folder_lock.h).
#include <windows.h>

#include <optional>

#include "folder_lock.h"
#include "reserved_names.h"
#include "sharing.h"

namespace zksupt {
namespace {

// Folders remembered as clear; past that they are all let go and looked in
// again.
constexpr std::size_t kMaxClearFolders = 256;

}  // namespace

bool LockWatch::ClearFolders::StillClear(const std::wstring& folderNt, const Stamp& stamp) {
    const SharedGuard guard(lock_);
    const auto found = folders_.find(folderNt);
    return found != folders_.end() && found->second == stamp;
}

void LockWatch::ClearFolders::SeenClear(const std::wstring& folderNt, const Stamp& stamp) {
    const ExclusiveGuard guard(lock_);
    if (folders_.size() >= kMaxClearFolders) folders_.clear();
    folders_[folderNt] = stamp;
}

bool LockWatch::StuckLocks::IsRecent(const std::wstring& folder, ULONGLONG now) {
    const SharedGuard guard(lock_);
    const auto found = since_.find(folder);
    return found != since_.end() && now - found->second < kStuckLockGraceMs;
}

void LockWatch::StuckLocks::Note(const std::wstring& folder, ULONGLONG now) {
    const ExclusiveGuard guard(lock_);
    std::erase_if(since_, [&](const auto& entry) { return now - entry.second >= kStuckLockGraceMs; });
    since_[folder] = now;
}

bool LockWatch::WaitWhileWriting(const PathForms& file) {
    // Only a stamp outside the freshness window counts, for the reason a
    // file's must: a lock file made within the same tick could leave the
    // folder's times as they are. (Under Wine an absent name is searched for
    // in every spelling of its case.)
    const std::optional<Stamp> folder = StampOf(file.folderNt, EntryKind::Folder);
    if (folder && clear_.StillClear(file.folderNt, *folder)) return false;
    if (WaitForHolder(file.folder)) return true;
    if (folder && !IsFresh(*folder)) clear_.SeenClear(file.folderNt, *folder);
    return false;
}

bool LockWatch::WaitForHolder(const std::wstring& folder) {
    const std::wstring path = ChildPath(folder, kLockFileName);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    {
        // Only a held lock file refuses to be opened; one that opens is left
        // over, and no writer is at work.
        const zk::unique_hfile probe(
            CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (probe || GetLastError() != ERROR_SHARING_VIOLATION) return false;
    }
    const std::wstring key = PathKey(folder);
    const ULONGLONG start = GetTickCount64();
    if (stuck_.IsRecent(key, start)) return false;
    const ULONGLONG deadline = start + kReaderWaitMs;
    ULONGLONG now = start;
    while (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES && now < deadline) {
        Sleep(kPollPauseMs);
        now = GetTickCount64();
    }
    if (now >= deadline) stuck_.Note(key, now);
    return true;
}

}  // namespace zksupt
