// Character-level rules of the INI syntax shared by the parser, the editor
// and the value codecs: what a blank is, how names compare, and the byte
// search the line splitter is built on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// ZKINI_PORTABLE_SEARCH builds the search that hosts without SSE2 get, on
// any host: the native tests run it that way.
#if defined(__SSE2__) && !defined(ZKINI_PORTABLE_SEARCH)
#define ZKINI_SSE2_SEARCH 1
#include <emmintrin.h>
#endif

namespace zkini {

// Blanks around lines, names and values are not part of them. Ctrl-Z counts
// as one, as in the Windows profile functions: DOS editors ended a file with
// it. CR and LF are line ends, never blanks.
constexpr char kCtrlZ = '\x1A';
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == kCtrlZ; }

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

// The position of the first byte at or after from that is one of Cs, or
// s.size(). Sixteen bytes at a time with SSE2 (every x86-64 has it), eight
// at a time elsewhere: the C runtime's memchr that the Windows build gets is
// a plain byte loop, several times slower on large files, and there is no
// runtime call for a search for several bytes in one pass.
template <char... Cs>
inline std::size_t FindAnyOf(std::string_view s, std::size_t from) {
    static_assert(sizeof...(Cs) > 0);
    std::size_t at = from;
#if defined(ZKINI_SSE2_SEARCH)
    for (; at + 16 <= s.size(); at += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at));
        const __m128i hits = (_mm_cmpeq_epi8(chunk, _mm_set1_epi8(Cs)) | ...);
        if (const int mask = _mm_movemask_epi8(hits); mask != 0)
            return at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#else
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    const auto hasZeroByte = [](std::uint64_t w) { return ((w - kOnes) & ~w & kHighs) != 0; };
    for (; at + 8 <= s.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + at, sizeof word);
        // A byte equal to one of Cs is zero after the exclusive or.
        if ((hasZeroByte(word ^ (kOnes * static_cast<unsigned char>(Cs))) || ...)) break;
    }
#endif
    while (at < s.size() && ((s[at] != Cs) && ...)) ++at;
    return at;
}

}  // namespace zkini
