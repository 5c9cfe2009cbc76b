#include "system_message.h"

#include <string_view>

#include "utf8_text.h"
#include "zk/handles.h"

namespace zktirnctl {
namespace {

bool IsTrailing(wchar_t c) { return c == L'\n' || c == L'\r' || c == L' ' || c == L'.'; }

}  // namespace

std::string SystemMessage(DWORD code) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument receives the
    // address of the block the call allocates.
    zk::unique_hlocal buffer;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<LPWSTR>(buffer.put()), 0, nullptr);
    std::wstring_view text =
        n != 0 && buffer ? std::wstring_view(static_cast<const wchar_t*>(buffer.get()), n) : std::wstring_view();
    while (!text.empty() && IsTrailing(text.back())) text.remove_suffix(1);
    return "error " + std::to_string(code) + (text.empty() ? "" : " (" + Utf8ForDisplay(text) + ")");
}

}  // namespace zktirnctl
