// Line endings and NUL bytes made visible in failure output, for tests that
// compare files byte for byte. Header-only: the native INI core tests use it
// too.
#pragma once

#include <string>
#include <string_view>

namespace zktest {

inline std::string Show(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\0') out += "\\0";
        else out += c;
    }
    return out;
}

}  // namespace zktest
