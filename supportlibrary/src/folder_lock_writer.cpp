// The writer's side of the folder lock (folder_lock.h): taking it, and
// telling what stands at its name when the create fails.
#include <windows.h>

#include "folder_lock.h"
#include "own_entries.h"
#include "reserved_names.h"
#include "status_map.h"
#include "zksupt.h"

namespace zksupt {
namespace {

// A lock released between a failed create and the look at the name shows
// as a name that cannot be found, and the next create takes it. A name that
// stays taken and cannot be found, this many times over, is an entry that
// cannot be opened at all (under Wine a dangling symbolic link).
constexpr int kUnopenableLimit = 16;

// Shared with nobody, deleted by the system when the handle closes (which
// takes delete access).
constexpr EntryRequest kCreateLock{GENERIC_WRITE | DELETE, 0, FILE_CREATE, FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE,
                                   FILE_ATTRIBUTE_NORMAL};

// What stands at the lock's name when creating the lock file failed.
enum class Occupant {
    Holder,      // a writer holds the lock
    Gone,        // nothing any more: try again at once
    Unopenable,  // taken, yet nothing can be opened there
    Foreign,     // an entry that is not a lock file of ours
};

bool IsNameGone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Refused an open for deletion: a read-only file or a folder is not ours;
// anything else may be a lock file just released whose deletion is pending
// (Windows): wait and look again.
Occupant InspectRefused(const PinnedFolder& folder) {
    zk::unique_hfile entry;
    const DWORD error = folder.Open(kLockFileName, kLookAtEntry, entry);
    if (IsNameGone(error)) return Occupant::Unopenable;
    FILE_BASIC_INFO info{};
    if (error != ERROR_SUCCESS || !GetFileInformationByHandleEx(entry.get(), FileBasicInfo, &info, sizeof info))
        return Occupant::Holder;
    return (info.FileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0 ? Occupant::Foreign
                                                                                              : Occupant::Holder;
}

Occupant InspectOccupant(const PinnedFolder& folder) {
    // A holder shares the file with nobody, so an open that asks for delete
    // access fails with a sharing violation.
    zk::unique_hfile existing;
    const DWORD error = folder.Open(kLockFileName, kInspectEntry, existing);
    if (IsNameGone(error)) return Occupant::Unopenable;
    if (error == ERROR_SHARING_VIOLATION) return Occupant::Holder;
    if (error == ERROR_CANT_RESOLVE_FILENAME) return Occupant::Foreign;  // a link that leads to itself
    if (error != ERROR_SUCCESS) return InspectRefused(folder);
    // A stale lock only if it is the entry itself, of one link, and empty:
    // lock files hold no bytes.
    EntryFacts info;
    if (!IsOwnFileAt(folder, existing.get(), kLockFileName, info) || info.size != 0)
        return Occupant::Foreign;
    return DeleteEntry(existing.get()) ? Occupant::Gone : Occupant::Holder;
}

}  // namespace

int32_t FolderLock::Acquire(const PinnedFolder& folder) {
    const ULONGLONG deadline = GetTickCount64() + kLockTimeoutMs;
    int unopenable = 0;
    for (;;) {
        const DWORD error = folder.Open(kLockFileName, kCreateLock, file_);
        if (error == ERROR_SUCCESS) {
            folder_ = &folder;
            return SM_STATUS_OK;
        }
        if (IsNameGone(error)) return SM_STATUS_NO_FILE;
        if (error == ERROR_ACCESS_DENIED) {
            // Nothing at the name: the folder refuses new files to this
            // caller.
            zk::unique_hfile entry;
            if (IsNameGone(folder.Open(kLockFileName, kLookAtEntry, entry))) return SM_STATUS_ACCESS_DENIED;
        } else if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS && error != ERROR_SHARING_VIOLATION) {
            return StatusFromError(error);
        }
        const Occupant occupant = InspectOccupant(folder);
        if (occupant == Occupant::Foreign) return SM_STATUS_IO_ERROR;
        if (occupant == Occupant::Unopenable) {
            // Looked at again at once, so these never wait out the timeout.
            if (++unopenable >= kUnopenableLimit) return SM_STATUS_IO_ERROR;
            continue;
        }
        unopenable = 0;
        if (GetTickCount64() >= deadline) return SM_STATUS_LOCK_TIMEOUT;
        if (occupant == Occupant::Holder) Sleep(kPollPauseMs);
    }
}

}  // namespace zksupt
