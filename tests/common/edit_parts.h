// What an edit of a text changed, for tests that check an edit touched
// nothing else: the text's lines, and the parts of two texts between their
// longest common beginning and end. Header-only: the native INI core tests
// and the fuzz target use it too.
#pragma once

#include <string_view>
#include <vector>

#include "ini_lines.h"

namespace zktest {

// The text of each line, without its ending.
inline std::vector<std::string_view> LinesOf(std::string_view bytes) {
    std::vector<std::string_view> lines;
    zkini::LineReader reader(bytes, 0);
    zkini::Line line;
    while (reader.Next(line)) lines.push_back(bytes.substr(line.begin, line.contentEnd - line.begin));
    return lines;
}

inline bool HasLineEnd(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

struct ChangedParts {
    std::string_view removed;  // of `before`
    std::string_view added;    // of `after`
};

inline ChangedParts ChangedPartsOf(std::string_view before, std::string_view after) {
    std::size_t prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix + prefix < before.size() && suffix + prefix < after.size() &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    return {before.substr(prefix, before.size() - prefix - suffix), after.substr(prefix, after.size() - prefix - suffix)};
}

}  // namespace zktest
