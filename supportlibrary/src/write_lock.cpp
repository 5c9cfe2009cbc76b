#include "write_lock.h"

#include <windows.h>

#include <cstdio>

#include "status_map.h"
#include "zksupt.h"

namespace zksupt {
namespace {

constexpr wchar_t kLockNamePrefix[] = L"Global\\zksupt64.ini.";
// Writers hold the lock for one read-edit-replace, milliseconds; waiting
// longer than this means a writer is stuck.
constexpr DWORD kLockTimeoutMs = 5000;
constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

}  // namespace

std::wstring FoldPath(std::wstring path) {
    if (path.starts_with(kLongPrefix)) path.erase(0, kLongPrefix.size());
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    if (!path.empty()) {
        const int n = static_cast<int>(path.size());
        LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, path.data(), n, path.data(), n);
    }
    return path;
}

std::wstring WriteLockName(const std::wstring& fullPath) {
    // Mutex names are limited in length and may not hold '\': a hash of the
    // folded path stands for it.
    std::uint64_t hash = kFnvOffset;
    for (const wchar_t c : FoldPath(fullPath)) {
        hash = (hash ^ (static_cast<std::uint64_t>(c) & 0xFFu)) * kFnvPrime;
        hash = (hash ^ (static_cast<std::uint64_t>(c) >> 8)) * kFnvPrime;
    }
    wchar_t digits[17] = {};
    std::swprintf(digits, 17, L"%016llx", static_cast<unsigned long long>(hash));
    return std::wstring(kLockNamePrefix) + digits;
}

int32_t WriteLock::Acquire(const std::wstring& fullPath) {
    // Asking for ownership at creation saves the wait when no other writer
    // has the mutex open, the usual case; an existing mutex is waited for.
    // A stale ERROR_ALREADY_EXISTS must not pass for this call's answer: the
    // wait would then take the mutex a second time, and one release would
    // leave it held.
    SetLastError(ERROR_SUCCESS);
    mutex_ = UniqueHandle(CreateMutexW(nullptr, TRUE, WriteLockName(fullPath).c_str()));
    if (!mutex_) return StatusFromError(GetLastError()) == SM_STATUS_ACCESS_DENIED ? SM_STATUS_ACCESS_DENIED
                                                                                     : SM_STATUS_IO_ERROR;
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
        owned_ = true;
        return SM_STATUS_OK;
    }
    switch (WaitForSingleObject(mutex_.get(), kLockTimeoutMs)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
        owned_ = true;
        return SM_STATUS_OK;
    case WAIT_TIMEOUT:
        return SM_STATUS_LOCK_TIMEOUT;
    default:
        return SM_STATUS_IO_ERROR;
    }
}

WriteLock::~WriteLock() {
    if (owned_) ReleaseMutex(mutex_.get());
}

}  // namespace zksupt
