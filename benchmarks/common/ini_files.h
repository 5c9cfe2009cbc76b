// INI files of a chosen size for the read and write benchmarks: sections of
// a dozen keys with a comment and a blank line each, CRLF line ends, and in
// every section the three keys that the benchmark reads.
#pragma once

#include <cstddef>
#include <string>

namespace zkbench {

inline constexpr char kTextKey[] = "description";  // text
inline constexpr char kBoolKey[] = "enabled";      // stored as 1
inline constexpr char kLevelKey[] = "level";       // stored as "poweruser"

struct GeneratedIni {
    std::string bytes;
    std::string firstSection;  // near the start of the file
    std::string lastSection;   // near its end
    std::string textValue;     // what kTextKey holds in both
};

// A file of exactly `bytes` bytes (at least two sections), grown section by
// section.
GeneratedIni MakeIniOfSize(std::size_t bytes);

}  // namespace zkbench
