/*
 * Stateless helpers that find where lines begin and end: each works from an offset or from one end
 * of the text, and offsets count from the first byte, a byte order mark included.
 */
#include "ini_lines.h"

namespace zkini {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace

std::size_t ContentStart(std::string_view bytes) { return bytes.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0; }

Line LineFrom(std::string_view text, std::size_t begin) {
    const std::size_t contentEnd = FindAnyOf<'\r', '\n'>(text, begin);
    return {begin, contentEnd, contentEnd + LineEndLength(text, contentEnd)};
}

std::string_view FirstLineEnd(std::string_view bytes) {
    const Line first = LineFrom(bytes, ContentStart(bytes));
    return bytes.substr(first.contentEnd, first.end - first.contentEnd);
}

bool LastLineIsBlank(std::string_view bytes) {
    std::size_t at = bytes.size();
    const std::size_t start = ContentStart(bytes);
    // At most one line ending is dropped, LF before CR so that a CRLF goes whole: "a\n" is then
    // left with 'a', while "a\n\n" still ends in LF and counts as blank.
    if (at > start && bytes[at - 1] == '\n') --at;
    if (at > start && bytes[at - 1] == '\r') --at;
    while (at > start && IsBlank(bytes[at - 1])) --at;
    return at == start || IsLineEndChar(bytes[at - 1]);
}

}  // namespace zkini
