#include "system_message.h"

#include <memory>
#include <string_view>

#include "utf8_text.h"

namespace zktirnctl {
namespace {

struct LocalDeleter {
    void operator()(wchar_t* text) const noexcept { LocalFree(text); }
};

bool IsTrailing(wchar_t c) { return c == L'\n' || c == L'\r' || c == L' ' || c == L'.'; }

}  // namespace

std::string SystemMessage(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    const std::unique_ptr<wchar_t, LocalDeleter> owner(buffer);
    std::wstring_view text = n != 0 && buffer != nullptr ? std::wstring_view(buffer, n) : std::wstring_view();
    while (!text.empty() && IsTrailing(text.back())) text.remove_suffix(1);
    return "error " + std::to_string(code) + (text.empty() ? "" : " (" + Utf8ForDisplay(text) + ")");
}

}  // namespace zktirnctl
