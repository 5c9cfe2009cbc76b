#include "unix_view.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "child_process.h"

namespace zktest {
namespace {

constexpr DWORD kLinkWaitMs = 10000;
constexpr wchar_t kUnixLn[] = L"Z:\\bin\\ln";
constexpr wchar_t kUnixRm[] = L"Z:\\bin\\rm";
constexpr wchar_t kUnixMv[] = L"Z:\\bin\\mv";
constexpr char kDriveCLink[] = "/dosdevices/c:/";
constexpr char kDriveC[] = "/drive_c/";

// An entry that the Windows calls see at the name, also a link that leads
// back to itself, which opens as nothing at all.
bool IsVisible(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES || GetLastError() == ERROR_CANT_RESOLVE_FILENAME;
}


template <typename Done>
bool WaitUntil(Done done) {
    const ULONGLONG deadline = GetTickCount64() + kLinkWaitMs;
    while (!done() && GetTickCount64() < deadline) Sleep(10);
    return done();
}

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

// Not through ChildProcess: under Wine a Unix program cannot join a job
// (AssignProcessToJobObject fails with ERROR_INVALID_HANDLE).
bool StartUnixProgram(const std::wstring& program, const std::vector<std::wstring>& args) {
    std::wstring commandLine = BuildCommandLine(program, args);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return false;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

bool EntryExists(const std::string& path) {
    const HANDLE probe = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE,
                                     nullptr);
    if (probe == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS;
    CloseHandle(probe);
    return false;
}

bool PlantSymbolicLink(const std::string& link, const std::string& target) {
    // Whatever stands at the name already would pass for the link.
    if (EntryExists(link)) return false;
    const std::optional<std::string> unixLink = UnixPathOf(link);
    const std::optional<std::string> unixTarget = UnixPathOf(target);
    if (!unixLink || !unixTarget || !StartUnixProgram(kUnixLn, {L"-s", Wide(*unixTarget), Wide(*unixLink)})) return false;
    return WaitUntil([&] { return IsVisible(link); });
}

bool RemoveEntryItself(const std::string& path) {
    // An rm started for nothing could still remove what is made there next.
    const auto gone = [&] { return !IsVisible(path) && !EntryExists(path); };
    if (gone()) return true;
    const std::optional<std::string> unix = UnixPathOf(path);
    if (!unix || !StartUnixProgram(kUnixRm, {L"-rf", Wide(*unix)})) return false;
    return WaitUntil(gone);
}

bool RenameEntryItself(const std::string& from, const std::string& to) {
    // The new name as spelled: Wine would name the entry it takes it for.
    const std::size_t slash = to.find_last_of('\\');
    const std::optional<std::string> unixFrom = UnixPathOf(from);
    const std::optional<std::string> unixFolder = UnixPathOf(to.substr(0, slash));
    if (slash == std::string::npos || !unixFrom || !unixFolder) return false;
    const std::string unixTo = *unixFolder + "/" + to.substr(slash + 1);
    if (!StartUnixProgram(kUnixMv, {L"-T", Wide(*unixFrom), Wide(unixTo)})) return false;
    return WaitUntil([&] { return !EntryExists(from); });
}

}  // namespace zktest
