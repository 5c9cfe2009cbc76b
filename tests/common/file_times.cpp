#include "file_times.h"

namespace zktest {
namespace {

// FILETIME counts 100 ns.
constexpr ULONGLONG kTicksPerSecond = 10'000'000;

// Held only for the call: a handle left open would block the library's
// rename under Wine.
HANDLE OpenForTimes(const std::string& path, DWORD access) {
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool SetTimes(const std::string& path, const FILETIME* creation, const FILETIME* lastWrite) {
    HANDLE file = OpenForTimes(path, FILE_WRITE_ATTRIBUTES);
    if (file == INVALID_HANDLE_VALUE) return false;
    const BOOL ok = SetFileTime(file, creation, nullptr, lastWrite);
    const DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return ok != FALSE;
}

}  // namespace

std::optional<FileTimes> TimesOf(const std::string& path) {
    HANDLE file = OpenForTimes(path, FILE_READ_ATTRIBUTES);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    FileTimes times;
    const BOOL ok = GetFileTime(file, &times.creation, nullptr, &times.lastWrite);
    CloseHandle(file);
    if (!ok) return std::nullopt;
    return times;
}

bool SetTimes(const std::string& path, const FileTimes& times) {
    return SetTimes(path, &times.creation, &times.lastWrite);
}

bool DateBack(const std::string& path, ULONGLONG seconds) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
    t.QuadPart -= seconds * kTicksPerSecond;
    const FILETIME lastWrite{t.LowPart, t.HighPart};
    return SetTimes(path, nullptr, &lastWrite);
}

}  // namespace zktest
