// The kinds of handle the project's binaries own, each a one-line alias of
// unique_any named as WIL names it, so that a reader meets one name for one
// kind wherever it is held.
#pragma once

#include <windows.h>

#include "zk/unique_any.h"

namespace zk {

// Kernel handles: CloseHandle reports success as non-zero. Either
// null or INVALID_HANDLE_VALUE is "no handle", whichever the creating call
// returns, so that an owner never closes a failure value.
enum class failure_value { null, invalid_handle_value };

template <failure_value Failure>
struct kernel_handle_traits {
    static HANDLE invalid() noexcept { return Failure == failure_value::null ? nullptr : INVALID_HANDLE_VALUE; }
    static bool is_valid(HANDLE handle) noexcept { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    static bool closed(BOOL result) noexcept { return result != FALSE; }
};

// A file, folder or device opened by CreateFileW (INVALID_HANDLE_VALUE on
// failure).
using unique_hfile = unique_any<HANDLE, &::CloseHandle, kernel_handle_traits<failure_value::invalid_handle_value>>;
// Any other kernel object: processes, threads, jobs, events (null on failure).
using unique_handle = unique_any<HANDLE, &::CloseHandle, kernel_handle_traits<failure_value::null>>;
// A folder search from FindFirstFileW.
using unique_hfind = unique_any<HANDLE, &::FindClose, kernel_handle_traits<failure_value::invalid_handle_value>>;
using unique_hkey = unique_any<HKEY, &::RegCloseKey>;
// A block that a Windows call allocated for its caller with LocalAlloc (a
// security descriptor converted from text, a formatted message).
using unique_hlocal = unique_any<HLOCAL, &::LocalFree>;
using unique_hmodule = unique_any<HMODULE, &::FreeLibrary>;

}  // namespace zk
