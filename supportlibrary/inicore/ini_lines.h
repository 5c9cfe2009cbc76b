// How the INI core reads one line, shared by the finder, the editor and the
// index so that all three see the same syntax.
#pragma once

#include <cstddef>
#include <string_view>

#include "ini_text.h"

namespace zkini {

// Where the first line starts: after a UTF-8 byte order mark, if any.
std::size_t ContentStart(std::string_view bytes);

enum class LineKind { Other, Header, Key };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    std::string_view name;
    // The value without its surrounding blanks, as offsets into the file.
    std::size_t valueBegin = 0;
    std::size_t valueEnd = 0;
};

// What a line is. Outside the section of interest only headers matter, so
// wantKeys == false skips looking for '='.
ParsedLine Classify(std::string_view bytes, const Line& line, bool wantKeys);

}  // namespace zkini
