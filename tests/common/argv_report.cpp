// argv_report ARG...: writes to standard output, in UTF-8 and each followed
// by a null byte, its current folder, the value of ZK_REPORT_VARIABLE ("=" and
// the value, or "!" when it is not set), then each argument as the C runtime
// split the command line for wmain. The launcher's tests compare them with
// what they passed. With ZK_REPORT_HANG set it reports nothing and waits
// until it is killed.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
    if (GetEnvironmentVariableW(L"ZK_REPORT_HANG", nullptr, 0) != 0) Sleep(INFINITE);
    std::wstring report;
    wchar_t folder[MAX_PATH] = {};
    report.append(folder, GetCurrentDirectoryW(MAX_PATH, folder)).push_back(L'\0');
    wchar_t value[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"ZK_REPORT_VARIABLE", value, MAX_PATH);
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        report.append(L"!");
    else
        report.append(L"=").append(value, length);
    report.push_back(L'\0');
    for (int i = 1; i < argc; ++i) report.append(argv[i]).push_back(L'\0');

    const int size = static_cast<int>(report.size());
    std::string utf8(static_cast<size_t>(size) * 3, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, report.data(), size, utf8.data(),
                                      static_cast<int>(utf8.size()), nullptr, nullptr);
    if (n <= 0) return 1;
    DWORD written = 0;
    return WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(n), &written, nullptr) &&
                   written == static_cast<DWORD>(n)
               ? 0
               : 1;
}
