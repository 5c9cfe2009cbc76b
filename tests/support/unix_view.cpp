#include "unix_view.h"

#include <windows.h>

namespace zktest {
namespace {

// A Unix program started from Wine runs on its own: its process handle
// does not follow it, so its work is waited for by its result.
constexpr DWORD kLinkWaitMs = 10000;
constexpr char kUnixLn[] = "Z:\\bin\\ln";

}  // namespace

std::optional<std::string> UnixPathOf(const std::string& windowsPath) {
    using ToUnix = char*(CDECL*)(const WCHAR*);
    const auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (toUnix == nullptr) return std::nullopt;
    const std::wstring wide(windowsPath.begin(), windowsPath.end());
    char* unix = toUnix(wide.c_str());
    if (unix == nullptr) return std::nullopt;
    std::string path(unix);
    HeapFree(GetProcessHeap(), 0, unix);
    return path;
}

std::optional<std::string> ZDriveSpellingOf(const std::string& windowsPath) {
    std::optional<std::string> unix = UnixPathOf(windowsPath);
    if (!unix) return std::nullopt;
    std::string spelled = "Z:";
    for (const char c : *unix) spelled += c == '/' ? '\\' : c;
    return spelled;
}

bool PlantSymbolicLink(const std::string& link, const std::string& target) {
    const std::optional<std::string> unixLink = UnixPathOf(link);
    const std::optional<std::string> unixTarget = UnixPathOf(target);
    if (!unixLink || !unixTarget) return false;
    std::string commandLine = kUnixLn;
    commandLine += " -s \"";
    commandLine += *unixTarget;
    commandLine += "\" \"";
    commandLine += *unixLink;
    commandLine += '"';
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &info))
        return false;
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    const ULONGLONG deadline = GetTickCount64() + kLinkWaitMs;
    while (GetFileAttributesA(link.c_str()) == INVALID_FILE_ATTRIBUTES && GetTickCount64() < deadline) Sleep(10);
    return GetFileAttributesA(link.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace zktest
