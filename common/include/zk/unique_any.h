// One owner for every kind of handle the project's binaries hold, in the shape
// of WIL's unique_any: a handle type, the function that releases it, and what
// counts as no handle, so that every path out of a function releases what it
// holds. The Windows kinds are aliases in zk/handles.h:
//
//   zk::unique_hkey key;
//   RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, key.put());
#pragma once

#include <utility>

namespace zk {

// What "no handle" means for most kinds: null.
template <typename Handle>
struct null_handle_traits {
    static constexpr Handle invalid() noexcept { return Handle{}; }
    static constexpr bool is_valid(Handle handle) noexcept { return handle != Handle{}; }
};

// Traits may also say, as closed(result), which results of CloseFn mean
// success; only close() asks them.
template <typename Handle, auto CloseFn, typename Traits = null_handle_traits<Handle>>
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
    // Releases the held handle and hands out the slot for an API's
    // out-parameter.
    Handle* put() noexcept {
        reset();
        return &handle_;
    }
    Handle release() noexcept { return std::exchange(handle_, Traits::invalid()); }
    void reset(Handle handle = Traits::invalid()) noexcept {
        const Handle old = std::exchange(handle_, handle);
        if (Traits::is_valid(old)) CloseFn(old);
    }
    // Releases now and reports whether CloseFn succeeded: for a file just
    // written, a failed close is a failed write. Nothing held, nothing failed.
    bool close() noexcept {
        if (!*this) return true;
        return Traits::closed(CloseFn(release()));
    }
    explicit operator bool() const noexcept { return Traits::is_valid(handle_); }

private:
    Handle handle_ = Traits::invalid();
};

}  // namespace zk
