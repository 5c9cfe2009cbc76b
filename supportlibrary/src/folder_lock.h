// The write lock of an INI folder: how writers in every process and thread
// take turns, and how this library's readers keep off a file while its
// writer is at work. The protocol and each of its timings are stated here
// once; zksupt.h says what callers see of them.
//
// The lock is the file kLockFileName (reserved_names.h) in the folder
// itself. A writer:
//   1. Holds. It opens the folder once (PinnedFolder) and calls
//      FolderLock::Acquire, which creates the lock file in that folder with
//      FILE_CREATE, shares it with nobody and marks it delete-on-close.
//      While another writer holds it the create fails, and Acquire looks
//      again every kPollPauseMs (a lock taken by creating a file gives no
//      handle to wait on) for at most kLockTimeoutMs: writers hold it for
//      one read-edit-replace, milliseconds, or for the replace's bounded
//      retries, so a longer wait means a stuck writer (SM_STATUS_LOCK_TIMEOUT).
//   2. Works, in the folder it holds: reads the file afresh, writes and
//      flushes a temporary file, renames it over the file, flushes the
//      folder. Only a holder removes the temporary files that killed
//      writers left (RemoveStaleTemporaries in temporary_file.h takes the
//      FolderLock and cleans the folder it holds, so no writer of ours is at
//      work there). Nothing a killed writer leaves tells the next one to
//      look (its lock file goes with its process), and a search of the
//      folder costs about a quarter of a write under Wine, so about one
//      write in kStaleSearchOneIn, drawn at random, looks.
//   3. Releases, by destroying the FolderLock: closing its handle deletes
//      the lock file. The system closes it when the holder's process dies
//      too, so a killed writer leaves no lock behind.
// So every spelling of a path (drive letter, a mapped drive, \\?\, 8.3
// names, case) reaches the same folder and meets the same lock; only those
// who may create files in the folder can take it, and while it is held
// nobody can open it, so nobody else can keep it or remove it; and a
// planted entry at its name is never followed: the create fails, and the
// entry is inspected and left alone.
//
// A stale lock is a lock file that nobody holds because its holder's system
// lost power: the entry itself, empty, of one link (own_entries.h). The next
// writer deletes it and takes the lock. Anything else at the lock's name (a
// link of any kind, a folder, a read-only or non-empty file) is not ours:
// SM_STATUS_IO_ERROR at once, never after the timeout.
//
// A reader that is about to open the file (a read afresh, not one served
// from the cache) calls LockWatch::WaitWhileWriting, so that the writer's
// rename does not meet the reader's handle: Wine refuses a rename over an
// open file, and readers polling a file just written would otherwise starve
// its writer. It waits, looking every kPollPauseMs, while a writer holds
// the lock (a lock file that refuses to be opened; one that opens is stale),
// for at most kReaderWaitMs, then reads anyway: it must not hang on a stuck
// writer. It holds nothing while it waits, so no order of locks can
// deadlock. A lock that outlasts the wait is taken for a stuck writer: for
// kStuckLockGraceMs after, fresh reads of that folder in this process read
// at once, so that a caller making several reads waits once; writers wait
// for the lock as always. Taking the lock creates a file in the folder,
// which changes the folder's times: so a folder whose stamp (file_stamp.h)
// is the one it had when its lock was last seen free, and was outside
// kFreshWindow then, is not looked in again (under Wine the look for a name
// that is not there costs several times the folder's stamp).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "file_stamp.h"
#include "pinned_folder.h"
#include "slim_lock.h"
#include "wide_path.h"
#include "zk/handles.h"

namespace zksupt {

// How long a writer waits for another writer's lock.
inline constexpr ULONGLONG kLockTimeoutMs = 5000;
// How long a read afresh waits for a writer before it reads anyway.
inline constexpr ULONGLONG kReaderWaitMs = 2000;
// How long after a lock outlasted a reader's wait reads of its folder do not
// wait: the writer is stuck, and waiting again would only add up.
inline constexpr ULONGLONG kStuckLockGraceMs = 5000;
// The pause between two looks at a held lock, for writers and readers.
inline constexpr DWORD kPollPauseMs = 1;
// About one write in this many looks for stale temporary files.
inline constexpr unsigned kStaleSearchOneIn = 16;

// The writer's side: holds the folder's lock from a successful Acquire until
// it is destroyed. The folder must outlive it.
class FolderLock {
public:
    FolderLock() = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the folder's lock, waiting for other writers as above.
    // SM_STATUS_OK; _NO_FILE: the folder is gone; _LOCK_TIMEOUT: held by
    // another writer too long; _ACCESS_DENIED: the folder refuses new files;
    // _IO_ERROR: an entry that is not a lock file of ours stands at the
    // lock's name, or the platform failed.
    int32_t Acquire(const PinnedFolder& folder);

    // The folder whose lock this holds; null while it holds none.
    const PinnedFolder* folder() const { return folder_; }

private:
    const PinnedFolder* folder_ = nullptr;
    zk::unique_hfile file_;  // closing it deletes the lock file and releases the lock
};

// The readers' side, one for the process, kept beside its read cache: what
// its fresh reads know of folder locks.
class LockWatch {
public:
    // Waits, as above, while a writer holds the lock of the folder that
    // holds the file. Returns whether it waited.
    bool WaitWhileWriting(const PathForms& file);

private:
    // Folders seen without a held lock, by NT path, with their stamp then:
    // while the stamp is the same, nobody has taken the lock since.
    class ClearFolders {
    public:
        bool StillClear(const std::wstring& folderNt, const Stamp& stamp);
        void SeenClear(const std::wstring& folderNt, const Stamp& stamp);

    private:
        SlimLock lock_;
        std::unordered_map<std::wstring, Stamp> folders_ ZK_GUARDED_BY(lock_);
    };

    // Folders whose lock outlasted a reader's wait, by PathKey, and when.
    class StuckLocks {
    public:
        bool IsRecent(const std::wstring& folder, ULONGLONG now);
        void Note(const std::wstring& folder, ULONGLONG now);

    private:
        SlimLock lock_;
        std::unordered_map<std::wstring, ULONGLONG> since_ ZK_GUARDED_BY(lock_);
    };

    // The look itself, for a folder not known to be clear.
    bool WaitForHolder(const std::wstring& folder);

    ClearFolders clear_;
    StuckLocks stuck_;
};

}  // namespace zksupt
