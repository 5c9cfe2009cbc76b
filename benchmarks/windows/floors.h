// The floor of each export: the registry and support-library calls that its
// operation cannot avoid, issued directly, in the same order, with nothing
// between them but the decisions that pick the next call. An export costs
// what its floor costs plus whatever the library adds.
#pragma once

#include <cstdint>

namespace zkbench::floors {

// Registry paths below HKEY_LOCAL_MACHINE and the registration's value name.
inline constexpr char kCommunitiesPath[] =
    "SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\ValidCommunities";
inline constexpr char kExtensionAgentsPath[] =
    "SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\ExtensionAgents";
inline constexpr char kAgentKeyPath[] =
    "SOFTWARE\\Quor Computer Corporation\\Kelvatrone\\Mirelstack\\SNMP Agent\\CurrentVersion";
inline constexpr char kNamedRegistration[] = "SysMgmtMirelstack";

int32_t EnableSnmp(uint16_t* done);
int32_t DisableSnmp(uint16_t* done);
int32_t GetSnmpStatus(uint16_t* done, uint16_t* registered);

int32_t EnableSnmpSets(uint16_t createIfAbsent);
int32_t DisableSnmpSets(uint16_t createIfAbsent);
int32_t GetSnmpSetsStatus(uint16_t absentOk, uint16_t* enabled);

int32_t GetUserAccessLevel(uint32_t* level);
int32_t SetUserAccessLevel(uint32_t level);
int32_t GetUserGroupLevel(uint32_t group, uint32_t* level);
int32_t SetUserGroupLevel(uint32_t group, uint32_t level);

}  // namespace zkbench::floors
