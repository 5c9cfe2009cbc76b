/*
 * Sorts a line by its first non-blank byte, then cuts it at ']' or '='; names are views and values
 * offsets into the same bytes, so nothing is copied.
 */
#include "ini_syntax.h"

#include "ini_text.h"

namespace zkini {
namespace {

// part must be a view into bytes, since the offset is a difference of pointers.
std::size_t OffsetIn(std::string_view bytes, std::string_view part) {
    return static_cast<std::size_t>(part.data() - bytes.data());
}

}  // namespace

ParsedLine Classify(std::string_view bytes, const Line& line, bool wantKeys) {
    const std::string_view text = Trim(bytes.substr(line.begin, line.contentEnd - line.begin));
    if (text.empty()) return {};
    if (text.front() == '[') {
        // The last ']' closes the name, so "[a]b] x" is the header "a]b". Without a ']' the line
        // goes on and may still be a key.
        if (const std::size_t close = text.rfind(']'); close != std::string_view::npos)
            return {LineKind::Header, Trim(text.substr(1, close - 1)), false, 0, 0};
    }
    if (!wantKeys || text.front() == ';') return {};
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
        const std::size_t nameEnd = OffsetIn(bytes, text) + text.size();
        return {LineKind::Key, text, false, nameEnd, nameEnd};
    }
    const std::string_view value = TrimLeft(text.substr(eq + 1));
    // text is already trimmed at its end, so " k = v " gives the value offsets 5 to 6.
    const std::size_t valueBegin = value.empty() ? line.contentEnd : OffsetIn(bytes, value);
    return {LineKind::Key, TrimRight(text.substr(0, eq)), true, valueBegin, valueBegin + value.size()};
}

}  // namespace zkini
