// How the bytes of an INI file split into lines, shared by the finder, the
// editor and the index so that all three see the same lines.
#pragma once

#include <cstddef>
#include <string_view>

#include "ini_text.h"

namespace zkini {

// Where the first line starts: after a UTF-8 byte order mark, if any.
std::size_t ContentStart(std::string_view bytes);

// Length of the line ending that starts at `at` (0 at the end of the text):
// CRLF counts as one ending, a lone CR or a lone LF as one each.
constexpr std::size_t LineEndLength(std::string_view s, std::size_t at) {
    if (at >= s.size()) return 0;
    if (s[at] == '\r' && at + 1 < s.size() && s[at + 1] == '\n') return 2;
    return 1;
}

// One line of a text: [begin, contentEnd) is its text, [contentEnd, end) its
// line ending (empty for a last line without one).
struct Line {
    std::size_t begin = 0;
    std::size_t contentEnd = 0;
    std::size_t end = 0;

    bool HasLineEnd() const { return end > contentEnd; }
};

// The line whose text starts at `begin` (which is the start of a line).
Line LineFrom(std::string_view text, std::size_t begin);

// The ending of the text's first line, or nothing when it has none.
std::string_view FirstLineEnd(std::string_view bytes);

// Whether the last line of the text holds nothing but blanks.
bool LastLineIsBlank(std::string_view bytes);

// Walks a text line by line, splitting at CRLF, LF or a lone CR, in one pass
// over the bytes: one search for CR, LF and NUL, so that a NUL is noticed on
// the way (a NUL is no line end: it only stops the search, and the line
// goes on). Inline: it runs once a line over whole files.
class LineReader {
public:
    LineReader(std::string_view text, std::size_t from) : text_(text), at_(from) {}

    bool Next(Line& line) {
        if (at_ >= text_.size()) return false;
        std::size_t stop = FindAnyOf<'\r', '\n', '\0'>(text_, at_);
        while (stop < text_.size() && text_[stop] == '\0') {
            sawNul_ = true;
            stop = FindAnyOf<'\r', '\n', '\0'>(text_, stop + 1);
        }
        line.begin = at_;
        line.contentEnd = stop;
        line.end = stop + LineEndLength(text_, stop);
        at_ = line.end;
        return true;
    }

    // Whether a line returned so far holds a NUL.
    bool SawNul() const { return sawNul_; }

private:
    std::string_view text_;
    std::size_t at_;
    bool sawNul_ = false;
};

}  // namespace zkini
