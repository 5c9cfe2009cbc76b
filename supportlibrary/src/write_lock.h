// The write lock of an INI folder, shared by writers in every process and
// thread, and what fresh reads do about it.
//
// The lock is the file kLockFileName in the folder itself: a writer creates
// it with FILE_CREATE in the folder it holds open, shares it with nobody, and
// the system deletes it when the handle closes, also when the holder dies.
// So:
// - every spelling of a path (drive letter, a mapped drive, \\?\, 8.3 names,
//   case) reaches the same folder and meets the same lock;
// - only those who may create files in the folder can take it, and while it
//   is held nobody can open it, so nobody else can keep it or remove it;
// - a planted entry at its name is never followed: the create fails, and
//   the entry is inspected and left alone.
// A lock file that nobody holds (its holder's system lost power) is empty
// and has one link: the next writer deletes it and takes the lock.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "pinned_folder.h"
#include "slim_lock.h"
#include "zk/handles.h"

namespace zksupt {

class WriteLock {
public:
    WriteLock() = default;
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    // Takes the folder's lock, waiting a bounded time for other writers.
    // SM_STATUS_OK; _NO_FILE: the folder is gone; _LOCK_TIMEOUT: held by
    // another writer too long; _ACCESS_DENIED: the folder refuses new files;
    // _IO_ERROR: an entry that is not a lock file of ours stands at the
    // lock's name (found at once, never after the timeout), or the platform
    // failed.
    int32_t Acquire(const PinnedFolder& folder);

private:
    zk::unique_hfile file_;  // closing it deletes the lock file and releases the lock
};

// Folders whose lock outlasted a reader's wait, by folded path, and when:
// the process's one set, kept beside its read cache.
class StuckLocks {
public:
    bool IsRecent(const std::wstring& folder, ULONGLONG now);
    void Note(const std::wstring& folder, ULONGLONG now);

private:
    SlimLock lock_;
    std::unordered_map<std::wstring, ULONGLONG> since_ ZK_GUARDED_BY(lock_);
};

// For fresh reads, which open the file: waits, a bounded time, while a
// writer holds the folder's lock, so that the writer's rename does not meet
// the reader's handle (Wine refuses a rename over an open file, and readers
// polling a file just written would otherwise starve its writer). Readers
// hold nothing while they wait, so no order of locks can deadlock. A lock
// that outlasts the wait is taken for a stuck writer: for a few seconds
// after, fresh reads of that folder in this process read at once, so that a
// caller making several reads waits once. Returns whether it waited.
bool WaitWhileWriting(const std::wstring& folder, StuckLocks& stuck);

}  // namespace zksupt
