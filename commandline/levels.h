// Privilege levels and group identifiers as the tool spells them: the names
// the library stores in its INI files, with their numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "zktirn.h"

namespace zktirnctl {

struct LevelName {
    uint32_t level;
    std::string_view name;
};

inline constexpr LevelName kLevelNames[] = {
    {ZKTIRN_LEVEL_USER, "user"},
    {ZKTIRN_LEVEL_POWERUSER, "poweruser"},
    {ZKTIRN_LEVEL_ADMIN, "admin"},
};

// A group's identifier is its base level.
inline constexpr uint32_t kGroups[] = {ZKTIRN_LEVEL_USER, ZKTIRN_LEVEL_POWERUSER, ZKTIRN_LEVEL_ADMIN};

// The level a name stands for, spelled exactly as the INI files store it.
constexpr std::optional<uint32_t> LevelNamed(std::string_view name) {
    for (const auto& row : kLevelNames)
        if (row.name == name) return row.level;
    return std::nullopt;
}

// The name of a level, or "unknown" for a number the library should never
// report.
constexpr std::string_view NameOfLevel(uint32_t level) {
    for (const auto& row : kLevelNames)
        if (row.level == level) return row.name;
    return "unknown";
}

}  // namespace zktirnctl
