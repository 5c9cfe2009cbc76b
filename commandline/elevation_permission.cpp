#include "elevation_permission.h"

#include <algorithm>
#include <stdexcept>

#include "levels.h"

namespace zktirnctl {
namespace {

constexpr char kPermissionSection[] = "SC";
constexpr char kAllowingValue[] = "1";

struct PermissionKey {
    uint32_t group;
    std::string_view key;
};

// The keys zktirn64.dll reads each group's permission from.
constexpr PermissionKey kPermissionKeys[] = {
    {ZKTIRN_LEVEL_USER, "Hk3vRm8QzL"},
    {ZKTIRN_LEVEL_POWERUSER, "Wc5nTq2XeJ"},
    {ZKTIRN_LEVEL_ADMIN, "Bu7yGd4KsN"},
};

constexpr bool EveryGroupHasItsKey() {
    for (uint32_t group : kGroups)
        if (std::none_of(std::begin(kPermissionKeys), std::end(kPermissionKeys),
                         [&](const PermissionKey& key) { return key.group == group; }))
            return false;
    return true;
}
static_assert(EveryGroupHasItsKey(), "each group of levels.h needs the key of its elevation permission");

std::string_view KeyOf(uint32_t group) {
    for (const PermissionKey& row : kPermissionKeys)
        if (row.group == group) return row.key;
    throw std::logic_error("no permission key for group " + std::to_string(group));
}

}  // namespace

ElevationPermission PermissionOf(uint32_t group, const Exports& e) {
    return {group, NameIniFile(kPermissionFile, e), kPermissionSection, KeyOf(group), kAllowingValue};
}

std::string AllowingSetting(const ElevationPermission& p) {
    return std::string(p.key) + "=" + std::string(p.allowingValue) + " in section [" + std::string(p.section) +
           "] of " + InWords(p.file);
}

Json ToJson(const ElevationPermission& p) {
    return {{"file", ToJson(p.file)}, {"section", p.section}, {"key", p.key}, {"allowingValue", p.allowingValue}};
}

}  // namespace zktirnctl
