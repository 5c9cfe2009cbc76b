// A slim reader/writer lock, held through the two guards below. The C++
// runtime's own mutex keeps a record of each thread that used it, which
// stays behind in the process when a host unloads the library before the
// thread ends. The guards are the library's own because the analysis that
// checks what the lock guards knows only annotated ones: the standard
// library's std::unique_lock and std::shared_lock carry no annotations.
// Neither side may be taken again by a thread that holds it.
#pragma once

#include <windows.h>

#include "thread_annotations.h"

namespace zksupt {

class ZK_CAPABILITY("slim lock") SlimLock {
public:
    SlimLock() = default;
    SlimLock(const SlimLock&) = delete;
    SlimLock& operator=(const SlimLock&) = delete;

private:
    friend class ExclusiveGuard;
    friend class SharedGuard;

    void Lock() ZK_ACQUIRE() { AcquireSRWLockExclusive(&lock_); }
    void Unlock() ZK_RELEASE() { ReleaseSRWLockExclusive(&lock_); }
    void LockShared() ZK_ACQUIRE_SHARED() { AcquireSRWLockShared(&lock_); }
    void UnlockShared() ZK_RELEASE_SHARED() { ReleaseSRWLockShared(&lock_); }

    SRWLOCK lock_ = SRWLOCK_INIT;
};

// Holds the lock, alone, for its scope: to change what it guards.
class ZK_SCOPED_CAPABILITY ExclusiveGuard {
public:
    explicit ExclusiveGuard(SlimLock& lock) ZK_ACQUIRE(lock) : lock_(lock) { lock_.Lock(); }
    ~ExclusiveGuard() ZK_RELEASE() { lock_.Unlock(); }
    ExclusiveGuard(const ExclusiveGuard&) = delete;
    ExclusiveGuard& operator=(const ExclusiveGuard&) = delete;

private:
    SlimLock& lock_;
};

// Holds the lock beside other readers for its scope: to read what it guards.
class ZK_SCOPED_CAPABILITY SharedGuard {
public:
    explicit SharedGuard(SlimLock& lock) ZK_ACQUIRE_SHARED(lock) : lock_(lock) { lock_.LockShared(); }
    ~SharedGuard() ZK_RELEASE() { lock_.UnlockShared(); }
    SharedGuard(const SharedGuard&) = delete;
    SharedGuard& operator=(const SharedGuard&) = delete;

private:
    SlimLock& lock_;
};

}  // namespace zksupt
