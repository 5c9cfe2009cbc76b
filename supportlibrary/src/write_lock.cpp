#include "write_lock.h"

#include <windows.h>

#include "file_io.h"
#include "reserved_names.h"
#include "status_map.h"
#include "zksupt.h"

namespace zksupt {
namespace {

// Writers hold the lock for one read-edit-replace, milliseconds, or for the
// replace's bounded retries: waiting longer than this means a writer is
// stuck.
constexpr ULONGLONG kLockTimeoutMs = 5000;
// A fresh read waits for a writer at most about this long, then reads
// anyway: it must not hang on a writer that is stuck.
constexpr ULONGLONG kReaderWaitMs = 2000;
// A lock taken by creating a file gives no handle to wait on: poll.
constexpr DWORD kPollPauseMs = 1;

std::wstring LockPathOf(const std::wstring& folder) { return folder + L"\\" + std::wstring(kLockFileName); }

// What stands at the lock's name when creating the lock file failed.
enum class Occupant {
    Holder,   // a writer holds the lock
    Gone,     // nothing any more: try again at once
    Foreign,  // an entry that is not a lock file of ours
};

// Lock files hold no bytes.
bool IsLockFileOfOurs(const BY_HANDLE_FILE_INFORMATION& info) {
    return IsPlainSingleLinkFile(info) && info.nFileSizeHigh == 0 && info.nFileSizeLow == 0;
}

Occupant InspectOccupant(const std::wstring& path) {
    // A holder shares the file with nobody, so an open that asks for delete
    // access fails with a sharing violation. Backup semantics open a folder
    // too, so that it is recognised rather than mistaken for a holder.
    zk::unique_hfile existing(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!existing) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return Occupant::Gone;
        if (error == ERROR_SHARING_VIOLATION) return Occupant::Holder;
        // Refused otherwise: a read-only file is not ours; anything else may
        // be a lock file just released whose deletion is pending (Windows):
        // wait and look again.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return Occupant::Holder;
        return (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0 ? Occupant::Foreign
                                                                                        : Occupant::Holder;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(existing.get(), &info) || !IsLockFileOfOurs(info)) return Occupant::Foreign;
    // Ours, and nobody holds it: a holder whose system lost power never
    // closed it. Deleted through this handle, so that exactly the entry
    // inspected goes.
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!SetFileInformationByHandle(existing.get(), FileDispositionInfo, &disposition, sizeof disposition))
        return Occupant::Holder;
    return Occupant::Gone;
}

}  // namespace

int32_t WriteLock::Acquire(const std::wstring& folder) {
    const std::wstring path = LockPathOf(folder);
    const ULONGLONG deadline = GetTickCount64() + kLockTimeoutMs;
    for (;;) {
        file_ = zk::unique_hfile(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (file_) return SM_STATUS_OK;
        const DWORD error = GetLastError();
        if (error == ERROR_PATH_NOT_FOUND) return SM_STATUS_NO_FILE;
        if (error == ERROR_ACCESS_DENIED && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            // Nothing at the name: the folder refuses new files to this
            // caller, or is not there.
            const DWORD absent = GetLastError();
            if (absent == ERROR_FILE_NOT_FOUND) return SM_STATUS_ACCESS_DENIED;
            if (absent == ERROR_PATH_NOT_FOUND) return SM_STATUS_NO_FILE;
        }
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED &&
            error != ERROR_SHARING_VIOLATION)
            return StatusFromError(error);
        const Occupant occupant = InspectOccupant(path);
        if (occupant == Occupant::Foreign) return SM_STATUS_IO_ERROR;
        if (GetTickCount64() >= deadline) return SM_STATUS_LOCK_TIMEOUT;
        if (occupant == Occupant::Holder) Sleep(kPollPauseMs);
    }
}

bool WaitWhileWriting(const std::wstring& folder) {
    const std::wstring path = LockPathOf(folder);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    {
        // Only a held lock file refuses to be opened; one that opens is left
        // over, and no writer is at work.
        const zk::unique_hfile probe(
            CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (probe || GetLastError() != ERROR_SHARING_VIOLATION) return false;
    }
    const ULONGLONG deadline = GetTickCount64() + kReaderWaitMs;
    while (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES && GetTickCount64() < deadline)
        Sleep(kPollPauseMs);
    return true;
}

}  // namespace zksupt
