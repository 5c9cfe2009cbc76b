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

std::optional<std::wstring> ToWide(std::string_view text, UINT codePage) {
    if (text.empty()) return std::wstring();
    if (!FitsInt(text.size())) return std::nullopt;
    const int length = static_cast<int>(text.size());
    const int chars = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (chars <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(chars), L'\0');
    if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), chars) != chars)
        return std::nullopt;
    return wide;
}

constexpr size_t kLongestSequence = 4;

bool IsContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// One character of UTF-8: its length in bytes and its code point; a length
// of 0 where the first byte starts no valid sequence (a stray continuation
// byte, a cut sequence, an overlong form, a surrogate, beyond U+10FFFF).
struct Decoded {
    size_t length;
    char32_t code;
};

Decoded DecodeOne(std::string_view bytes) {
    const auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) return {1, lead};
    size_t length = 0;
    char32_t code = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = kLongestSequence, code = lead & 0x07, smallest = 0x10000;
    } else {
        return {0, 0};
    }
    if (bytes.size() < length) return {0, 0};
    for (size_t i = 1; i < length; ++i) {
        if (!IsContinuation(bytes[i])) return {0, 0};
        code = code << 6 | (at(i) & 0x3F);
    }
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {0, 0};
    return {length, code};
}

// C0, DEL and C1: C1's CSI (U+009B) starts an escape sequence on some
// terminals as ESC [ does.
bool IsControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

// "\\x" or "\\u" and the value in as many hexadecimal digits.
std::string Escaped(std::string_view prefix, unsigned value, int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(prefix);
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) text += kDigits[value >> shift & 0xF];
    return text;
}

}  // namespace

std::string Printable(std::string_view bytes, size_t maxBytes) {
    static constexpr std::string_view kCut = "...";
    std::string shown;
    while (!bytes.empty()) {
        const Decoded one = DecodeOne(bytes);
        const size_t used = one.length == 0 ? 1 : one.length;
        const std::string piece = one.length == 0       ? Escaped("\\x", static_cast<unsigned char>(bytes[0]), 2)
                                  : IsControl(one.code) ? Escaped("\\u", static_cast<unsigned>(one.code), 4)
                                                        : std::string(bytes.substr(0, used));
        if (piece.size() > maxBytes - shown.size()) {
            shown += kCut;
            break;
        }
        shown += piece;
        bytes.remove_prefix(used);
    }
    return shown;
}

std::string PrintableEnd(std::string_view bytes, size_t maxBytes) {
    if (bytes.size() <= maxBytes) return Printable(bytes);
    size_t start = bytes.size() - maxBytes;
    // A character cut at the front is left out whole.
    for (size_t skipped = 0; skipped < kLongestSequence - 1 && start < bytes.size() && IsContinuation(bytes[start]);
         ++skipped)
        ++start;
    return "..." + Printable(bytes.substr(start));
}

std::optional<std::string> Utf8FromWide(std::wstring_view wide) { return ToUtf8(wide, WC_ERR_INVALID_CHARS); }

std::string Utf8ForDisplay(std::wstring_view wide) { return ToUtf8(wide, 0).value_or("?"); }

std::optional<std::wstring> WideFromUtf8(std::string_view utf8) { return ToWide(utf8, CP_UTF8); }

std::string Utf8ForDisplayFromAnsi(std::string_view ansi) {
    const std::optional<std::wstring> wide = ToWide(ansi, CP_ACP);
    return wide ? Utf8ForDisplay(*wide) : Printable(ansi);
}

}  // namespace zktirnctl
