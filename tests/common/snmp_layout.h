// The SNMP service's registry layout as the tests and benchmarks know it,
// below HKEY_LOCAL_MACHINE. Written out here rather than shared with the
// library, so that a typo on either side shows.
#pragma once

namespace zktest {

inline constexpr char kCommunitiesKey[] = "SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\ValidCommunities";
inline constexpr char kListKey[] = "SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\ExtensionAgents";
// The agent's own key: its path, with the NUL, is a registration's data.
inline constexpr char kAgentKey[] =
    "SOFTWARE\\Quor Computer Corporation\\Kelvatrone\\Mirelstack\\SNMP Agent\\CurrentVersion";
// The value name under which the library registers the agent.
inline constexpr char kNamed[] = "SysMgmtMirelstack";

}  // namespace zktest
