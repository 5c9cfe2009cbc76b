// Serialises writers of one INI file across processes: a named mutex whose
// name is derived from the file's full path, case-folded, so that every
// spelling of one path takes the same lock.
#pragma once

#include <cstdint>
#include <string>

#include "handles.h"

namespace zksupt {

class WriteLock {
public:
    WriteLock() = default;
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    ~WriteLock();

    // Takes the lock of fullPath, waiting a bounded time. A lock whose holder
    // died (an abandoned mutex) is taken over: the file it was writing is
    // still whole, because writers only ever rename complete files over it.
    // SM_STATUS_OK, _LOCK_TIMEOUT, _ACCESS_DENIED or _IO_ERROR.
    int32_t Acquire(const std::wstring& fullPath);

private:
    UniqueHandle mutex_;
    bool owned_ = false;
};

// A full path in upper case in the invariant locale, as file names compare
// on Windows, with one kind of separator and without the long-path prefix:
// one spelling for every spelling of one path.
std::wstring FoldPath(std::wstring path);

// The mutex name for a full path, in the global namespace so that writers
// in every Windows logon session (services and users alike) meet.
std::wstring WriteLockName(const std::wstring& fullPath);

}  // namespace zksupt
