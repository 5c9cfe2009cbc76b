// The agent's INI files as the tests and benchmarks know them: file, section
// and key names, and the text of a file with one section. Written out here
// rather than shared with the library, so that a typo on either side shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zktest {

// The set-requests switch.
inline constexpr char kSetsFile[] = "zksndy64.ini";
inline constexpr char kSetsSection[] = "MIB Manager";
inline constexpr char kSetsKey[] = "snmpsets.enabled";

// The user access level: the static file's value, overridden by the dynamic
// file's, one key in one section of each.
inline constexpr char kAccessStaticFile[] = "zkdmst64.ini";
inline constexpr char kAccessDynamicFile[] = "zkdmdy64.ini";
inline constexpr char kAccessSection[] = "ZKSMIL";
inline constexpr char kAccessKey[] = "useraccess.rpl";

// The group levels: whether a group may be set in the static file, the
// levels in the dynamic one.
inline constexpr char kGroupStaticFile[] = "zksmst64.ini";
inline constexpr char kPermissionSection[] = "SC";
inline constexpr char kGroupDynamicFile[] = "zksmdy64.ini";
inline constexpr char kGroupSection[] = "UGC";

struct AgentGroup {
    uint32_t group;
    const char* permissionKey;
    uint16_t defaultPermission;  // what an absent permission key counts as
    const char* levelKey;
};
inline constexpr AgentGroup kAgentGroups[] = {
    {1, "Hk3vRm8QzL", 0, "Xf2LoV6rMh"},
    {3, "Wc5nTq2XeJ", 1, "Ja9ZeP3wYc"},
    {7, "Bu7yGd4KsN", 1, "Tn4HbU8gDq"},
};
// The row of a group, or nullptr for a number that is no group.
constexpr const AgentGroup* FindAgentGroup(uint32_t group) {
    for (const AgentGroup& g : kAgentGroups)
        if (g.group == group) return &g;
    return nullptr;
}

// Every file the agent's settings live in.
inline constexpr const char* kAgentFiles[] = {kSetsFile, kAccessStaticFile, kAccessDynamicFile, kGroupStaticFile,
                                              kGroupDynamicFile};

// "key=value" and its CRLF, as the agent's installer writes an entry.
inline std::string Entry(std::string_view key, std::string_view value) {
    return std::string(key).append("=").append(value).append("\r\n");
}
// A section's header line and the lines after it.
inline std::string Section(std::string_view name, std::string_view lines) {
    return std::string("[").append(name).append("]\r\n").append(lines);
}

}  // namespace zktest
