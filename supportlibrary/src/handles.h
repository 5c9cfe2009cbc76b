// Owners of the kernel objects the library opens, so that every path out of
// a call closes them.
#pragma once

#include <windows.h>

#include "zk/unique_any.h"

namespace zksupt {

// CreateFileW and FindFirstFileW fail with INVALID_HANDLE_VALUE, CreateMutexW
// with null: either means no handle.
struct KernelHandleTraits {
    static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool is_valid(HANDLE handle) noexcept { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    static bool closed(BOOL result) noexcept { return result != FALSE; }
};

// A kernel handle closed with CloseHandle.
using UniqueHandle = zk::unique_any<HANDLE, &::CloseHandle, KernelHandleTraits>;

// A search of a folder.
using UniqueSearch = zk::unique_any<HANDLE, &::FindClose, KernelHandleTraits>;

}  // namespace zksupt
