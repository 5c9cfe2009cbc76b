// Bounded retries against other processes that hold a file for moments
// (scanners, indexers, readers): up to about a second, starting fast.
#pragma once

#include <windows.h>

#include <algorithm>

namespace zksupt {

inline constexpr int kContentionAttempts = 20;
inline constexpr DWORD kLongestPauseMs = 50;

inline DWORD PauseBeforeAttempt(int attempt) {
    return std::min<DWORD>(DWORD{1} << std::min(attempt, 6), kLongestPauseMs);
}

// Runs attempt() until it succeeds (returns ERROR_SUCCESS) or fails with an
// error for which retrying does not help, or the attempts run out.
template <typename Attempt, typename Retryable>
DWORD WithBackOff(Attempt attempt, Retryable retryable) {
    DWORD error = attempt();
    for (int i = 1; i < kContentionAttempts && error != ERROR_SUCCESS && retryable(error); ++i) {
        Sleep(PauseBeforeAttempt(i));
        error = attempt();
    }
    return error;
}

inline bool IsSharingConflict(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// Under Wine a rename over a file another process holds open fails with
// access denied; on Windows a holder without delete sharing gives a
// sharing violation.
inline bool IsRenameConflict(DWORD error) { return error == ERROR_ACCESS_DENIED || IsSharingConflict(error); }

}  // namespace zksupt
