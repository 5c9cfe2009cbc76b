// What one line of an INI file is, shared by the finder, the editor and the
// index so that all three read the same syntax. The syntax is the one
// written down for callers in zksupt.h (its INI paragraph); this is the one
// place that codes it, the blanks through IsBlank (ini_text.h).
#pragma once

#include <cstddef>
#include <string_view>

#include "ini_lines.h"

namespace zkini {

enum class LineKind { Other, Header, Key };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    // The section's or the key's name, a view into the file.
    std::string_view name;
    // Key lines: whether the line has '='. Without it there is no value, and
    // valueBegin == valueEnd is where the name ends.
    bool hasValue = false;
    // The value without its surrounding blanks, as offsets into the file. An
    // all-blank value sits at the end of the line, after the blanks.
    std::size_t valueBegin = 0;
    std::size_t valueEnd = 0;
};

// What a line is. Outside the section of interest only headers matter, so
// wantKeys == false reports key lines as Other.
ParsedLine Classify(std::string_view bytes, const Line& line, bool wantKeys);

}  // namespace zkini
