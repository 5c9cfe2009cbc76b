#include "reported_file_system.h"

#include <cwchar>

namespace zktest {
namespace {

// One object at a time: the patched slot is shared.
const wchar_t* g_name = nullptr;
int g_folderQuestions = 0;
int g_otherQuestions = 0;

bool IsFolder(HANDLE h) {
    FILE_BASIC_INFO info{};
    return GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info) &&
           (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

BOOL WINAPI Answer(HANDLE h, LPWSTR volumeName, DWORD volumeNameSize, LPDWORD serial, LPDWORD longestName,
                   LPDWORD flags, LPWSTR fileSystem, DWORD fileSystemSize) {
    ++(IsFolder(h) ? g_folderQuestions : g_otherQuestions);
    if (g_name == nullptr) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    if (volumeName != nullptr && volumeNameSize > 0) volumeName[0] = L'\0';
    if (serial != nullptr) *serial = 0;
    if (longestName != nullptr) *longestName = 255;
    if (flags != nullptr) *flags = 0;
    if (fileSystem != nullptr) {
        if (std::wcslen(g_name) >= fileSystemSize) {
            SetLastError(ERROR_BAD_LENGTH);
            return FALSE;
        }
        std::wcscpy(fileSystem, g_name);
    }
    return TRUE;
}

}  // namespace

ReportedFileSystem::ReportedFileSystem(const wchar_t* name)
    : patch_(GetModuleHandleA("zksupt64.dll"), zktest::kKernel32Dll, "GetVolumeInformationByHandleW", &Answer) {
    Report(name);
    ResetCounts();
}

void ReportedFileSystem::Report(const wchar_t* name) { g_name = name; }
int ReportedFileSystem::folderQuestions() const { return g_folderQuestions; }
int ReportedFileSystem::otherQuestions() const { return g_otherQuestions; }
void ReportedFileSystem::ResetCounts() {
    g_folderQuestions = 0;
    g_otherQuestions = 0;
}

}  // namespace zktest
