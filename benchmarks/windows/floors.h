// The floor of each export: the registry and support-library calls that its
// operation cannot avoid, issued directly, in the same order, with nothing
// between them but the decisions that pick the next call. An export costs
// what its floor costs plus whatever the library adds.
#pragma once

#include <cstdint>

#include "snmp_layout.h"

namespace zkbench::floors {

// Registry paths below HKEY_LOCAL_MACHINE and the registration's value name,
// as the tests write them out.
inline constexpr const auto& kCommunitiesPath = zktest::kCommunitiesKey;
inline constexpr const auto& kExtensionAgentsPath = zktest::kListKey;
inline constexpr const auto& kAgentKeyPath = zktest::kAgentKey;
inline constexpr const auto& kNamedRegistration = zktest::kNamed;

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
