// A test's file dated as the test needs it: dated back, so that any rewrite
// of it shows as a newer last-write time, or with its times put back after a
// rewrite, which stands for a rewrite within one tick of a coarse clock.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace zktest {

struct FileTimes {
    FILETIME creation{};
    FILETIME lastWrite{};
};

// The file's times, or nothing when it cannot be opened.
std::optional<FileTimes> TimesOf(const std::string& path);

// Sets both; false when that failed (GetLastError says why).
bool SetTimes(const std::string& path, const FileTimes& times);

// An hour: long past the read cache's freshness window.
inline constexpr ULONGLONG kDateBackSeconds = 3600;

// Sets the file's last-write time to seconds before now.
bool DateBack(const std::string& path, ULONGLONG seconds = kDateBackSeconds);

}  // namespace zktest
