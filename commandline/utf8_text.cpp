#include "utf8_text.h"

#include <windows.h>

#include <climits>

namespace zktirnctl {
namespace {

// The conversion functions take int lengths.
bool FitsInt(size_t length) { return length <= static_cast<size_t>(INT_MAX); }

std::optional<std::string> ToUtf8(std::wstring_view wide, DWORD flags) {
    if (wide.empty()) return std::string();
    if (!FitsInt(wide.size())) return std::nullopt;
    const int length = static_cast<int>(wide.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, flags, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::nullopt;
    std::string utf8(static_cast<size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, flags, wide.data(), length, utf8.data(), bytes, nullptr, nullptr) != bytes)
        return std::nullopt;
    return utf8;
}

}  // namespace

std::optional<std::string> Utf8FromWide(std::wstring_view wide) { return ToUtf8(wide, WC_ERR_INVALID_CHARS); }

std::string Utf8ForDisplay(std::wstring_view wide) { return ToUtf8(wide, 0).value_or("?"); }

std::optional<std::wstring> WideFromUtf8(std::string_view utf8) {
    if (utf8.empty()) return std::wstring();
    if (!FitsInt(utf8.size())) return std::nullopt;
    const int length = static_cast<int>(utf8.size());
    const int chars = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
    if (chars <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(chars), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(), chars) != chars)
        return std::nullopt;
    return wide;
}

}  // namespace zktirnctl
