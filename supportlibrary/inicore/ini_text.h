// Character-level rules of the INI syntax shared by the parser, the editor
// and the value codecs: what a blank is, how names compare, where a line ends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zkini {

// Blanks around names and values are not part of them. CR and LF are line
// ends, never blanks.
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

constexpr bool IsLineEndChar(char c) { return c == '\r' || c == '\n'; }

constexpr std::string_view TrimLeft(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    return s.substr(i);
}

constexpr std::string_view TrimRight(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && IsBlank(s[n - 1])) --n;
    return s.substr(0, n);
}

constexpr std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

constexpr char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Names match as the Windows profile functions match them: ASCII letters
// ignore case, every other byte must be equal.
constexpr bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

// Length of the line ending that starts at `at` (0 at the end of the text):
// CRLF counts as one ending, a lone CR or a lone LF as one each.
constexpr std::size_t LineEndLength(std::string_view s, std::size_t at) {
    if (at >= s.size()) return 0;
    if (s[at] == '\r' && at + 1 < s.size() && s[at + 1] == '\n') return 2;
    return 1;
}

// The position of the first c at or after from, or s.size(). Eight bytes at
// a time: the C runtime's memchr that the Windows build gets is a plain byte
// loop, several times slower on large files.
inline std::size_t FindByte(std::string_view s, std::size_t from, char c) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    const std::uint64_t pattern = kOnes * static_cast<unsigned char>(c);
    std::size_t at = from;
    for (; at + 8 <= s.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + at, sizeof word);
        word ^= pattern;  // a byte equal to c is now zero
        if (((word - kOnes) & ~word & kHighs) != 0) break;
    }
    while (at < s.size() && s[at] != c) ++at;
    return at;
}

// One line of a text: [begin, contentEnd) is its text, [contentEnd, end) its
// line ending (empty for a last line without one).
struct Line {
    std::size_t begin = 0;
    std::size_t contentEnd = 0;
    std::size_t end = 0;

    bool HasLineEnd() const { return end > contentEnd; }
};

// Walks a text line by line, splitting at CRLF, LF or a lone CR, in one pass:
// the next CR and the next LF are each searched for once and remembered
// until the walk passes them, so a file with lone CRs costs no more than one
// with CRLF.
class LineReader {
public:
    LineReader(std::string_view text, std::size_t from) : text_(text), at_(from) {}

    bool Next(Line& line) {
        if (at_ >= text_.size()) return false;
        const std::size_t stop = std::min(NextOf('\r', nextCr_), NextOf('\n', nextLf_));
        line.begin = at_;
        line.contentEnd = stop;
        line.end = stop + LineEndLength(text_, stop);
        at_ = line.end;
        return true;
    }

private:
    // The position of the next c at or after at_, or the text's size.
    std::size_t NextOf(char c, std::size_t& cached) const {
        if (cached == kUnknown || cached < at_) cached = FindByte(text_, at_, c);
        return cached;
    }

    static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
    std::string_view text_;
    std::size_t at_;
    std::size_t nextCr_ = kUnknown;
    std::size_t nextLf_ = kUnknown;
};

}  // namespace zkini
