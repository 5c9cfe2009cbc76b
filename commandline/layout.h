// How every command lays out its results, so that one command's output
// reads like another's.
#pragma once

#include <ostream>
#include <string>

#include "outcomes.h"

namespace zktirnctl {

// A --json result: one indented object.
inline void PrintJson(const Json& json, std::ostream& out) {
    constexpr int kJsonIndent = 2;
    out << json.dump(kJsonIndent) << '\n';
}

// A label in a text result, padded so that the values after the labels
// line up; width is the longest label's.
inline std::string Padded(const std::string& label, size_t width) {
    constexpr size_t kColumnGap = 3;
    return label + std::string(width + kColumnGap - label.size(), ' ');
}

}  // namespace zktirnctl
