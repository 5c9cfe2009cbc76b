#include "open_counter.h"

#include <windows.h>

#include <atomic>
#include <cwctype>
#include <string_view>

namespace zktest {
namespace {

// What the replacement of CreateFileW reaches: a plain function has nowhere
// else to find it.
struct Watch {
    decltype(&CreateFileW) realCreate = nullptr;
    std::wstring name;  // the last part of the watched path
    std::atomic<int> opens{0};
};
Watch g_watch;

std::wstring_view LastPart(std::wstring_view path) {
    const std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring_view::npos ? path : path.substr(separator + 1);
}

bool SameNameIgnoringCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::towupper(a[i]) != std::towupper(b[i])) return false;
    return true;
}

HANDLE WINAPI CountingCreate(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                             DWORD flags, HANDLE tmpl) {
    if (name != nullptr && SameNameIgnoringCase(LastPart(name), g_watch.name)) ++g_watch.opens;
    return g_watch.realCreate(name, access, share, sa, disposition, flags, tmpl);
}

}  // namespace

OpenCounter::OpenCounter()
    : patch_(GetModuleHandleA("zksupt64.dll"), zktest::kKernel32Dll, "CreateFileW", &CountingCreate) {
    g_watch.realCreate = patch_.original<decltype(&CreateFileW)>();
}

int OpenCounter::OpensOfDuring(const std::string& path, const std::function<void()>& f) {
    // Test file names are ASCII.
    const std::string name = path.substr(path.find_last_of("\\/") + 1);
    g_watch.name.assign(name.begin(), name.end());
    g_watch.opens = 0;
    f();
    return g_watch.opens;
}

}  // namespace zktest
