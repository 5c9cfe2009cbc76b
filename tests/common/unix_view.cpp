#include "unix_view.h"

#include <windows.h>

#include <cstring>

#include "child_process.h"

namespace zktest {
namespace {

constexpr DWORD kLinkWaitMs = 10000;
constexpr wchar_t kUnixLn[] = L"Z:\\bin\\ln";
constexpr char kDriveCLink[] = "/dosdevices/c:/";
constexpr char kDriveC[] = "/drive_c/";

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
    // Wine names C: through the prefix's dosdevices/c: link, whose colon no
    // Windows path may hold; the folder it points to is drive_c.
    std::string path = *unix;
    const std::size_t link = path.find(kDriveCLink);
    if (link != std::string::npos) path.replace(link, std::strlen(kDriveCLink), kDriveC);
    std::string spelled = "Z:";
    for (const char c : path) spelled += c == '/' ? '\\' : c;
    return spelled;
}

bool PlantSymbolicLink(const std::string& link, const std::string& target) {
    const std::optional<std::string> unixLink = UnixPathOf(link);
    const std::optional<std::string> unixTarget = UnixPathOf(target);
    if (!unixLink || !unixTarget) return false;
    // Not through ChildProcess: under Wine a Unix program cannot join a job
    // (AssignProcessToJobObject fails with ERROR_INVALID_HANDLE), and its
    // process handle may end before its work is done, so the link itself is
    // waited for.
    std::wstring commandLine = BuildCommandLine(kUnixLn, {L"-s", Wide(*unixTarget), Wide(*unixLink)});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return false;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    const ULONGLONG deadline = GetTickCount64() + kLinkWaitMs;
    while (GetFileAttributesA(link.c_str()) == INVALID_FILE_ATTRIBUTES && GetTickCount64() < deadline) Sleep(10);
    return GetFileAttributesA(link.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace zktest
