// The operations behind the ten exports, one group per source file. Each
// export hands its arguments to one of these unchanged and returns its status.
#pragma once

#include <cstdint>

namespace zktirn {

// snmp_registration.cpp
int32_t EnableSnmpRegistration(uint16_t* done);
int32_t DisableSnmpRegistration(uint16_t* done);
int32_t GetSnmpRegistration(uint16_t* done, uint16_t* registered);

// snmp_sets.cpp
int32_t EnableSnmpSets(uint16_t createIfAbsent);
int32_t DisableSnmpSets(uint16_t createIfAbsent);
int32_t GetSnmpSets(uint16_t absentOk, uint16_t* enabled);

// access_privileges.cpp
int32_t GetUserAccessLevel(uint32_t* level);
int32_t SetUserAccessLevel(uint32_t level);
int32_t GetUserGroupLevel(uint32_t group, uint32_t* level);
int32_t SetUserGroupLevel(uint32_t group, uint32_t level);

}  // namespace zktirn
