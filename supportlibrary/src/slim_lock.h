// A slim reader/writer lock in the shape std::unique_lock and
// std::shared_lock take. The C++ runtime's own mutex keeps a record of each
// thread that used it, which stays behind in the process when a host unloads
// the library before the thread ends.
#pragma once

#include <windows.h>

namespace zksupt {

class SlimLock {
public:
    void lock() { AcquireSRWLockExclusive(&lock_); }
    void unlock() { ReleaseSRWLockExclusive(&lock_); }
    void lock_shared() { AcquireSRWLockShared(&lock_); }
    void unlock_shared() { ReleaseSRWLockShared(&lock_); }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};

}  // namespace zksupt
