// Owners of the kernel objects the library opens, so that every path out of
// a call closes them.
#pragma once

#include <windows.h>

#include <utility>

namespace zksupt {

// A kernel handle closed with CloseHandle. Holds either a valid handle or
// INVALID_HANDLE_VALUE; CreateMutexW's null result is stored as invalid too.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) : handle_(h == nullptr ? INVALID_HANDLE_VALUE : h) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }

    // Closes now and reports whether CloseHandle succeeded: for a file just
    // written, a failed close is a failed write.
    bool close() {
        if (handle_ == INVALID_HANDLE_VALUE) return true;
        const BOOL ok = CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
        return ok != FALSE;
    }

private:
    void reset() { close(); }

    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace zksupt
