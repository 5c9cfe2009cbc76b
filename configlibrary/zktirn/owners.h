// Owners for what one call acquires, so that every return releases it.
#pragma once

#include <windows.h>

#include <memory>

#include "zksupt.h"

namespace zktirn {

// A handle closed by CloseFn when the owner goes out of scope. put() releases
// the old handle and hands out the slot for an API's out-parameter.
template <typename Handle, auto CloseFn>
class unique_any {
public:
    unique_any() noexcept = default;
    explicit unique_any(Handle handle) noexcept : handle_(handle) {}
    unique_any(const unique_any&) = delete;
    unique_any& operator=(const unique_any&) = delete;
    unique_any(unique_any&& other) noexcept : handle_(other.release()) {}
    unique_any& operator=(unique_any&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~unique_any() { reset(); }

    Handle get() const noexcept { return handle_; }
    Handle* put() noexcept {
        reset();
        return &handle_;
    }
    Handle release() noexcept {
        Handle handle = handle_;
        handle_ = Handle{};
        return handle;
    }
    void reset(Handle handle = Handle{}) noexcept {
        if (handle_ != Handle{}) CloseFn(handle_);
        handle_ = handle;
    }
    explicit operator bool() const noexcept { return handle_ != Handle{}; }

private:
    Handle handle_{};
};

using unique_hkey = unique_any<HKEY, &::RegCloseKey>;

// Memory from the support library goes back to it, never to this module's
// own C runtime.
struct sm_deleter {
    void operator()(void* block) const noexcept { SMFreeMem(block); }
};
template <typename T>
using unique_sm_ptr = std::unique_ptr<T, sm_deleter>;

}  // namespace zktirn
