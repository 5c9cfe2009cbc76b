// The agent's settings, each read and set through its own exports, as typed
// values with the status the library returned. Nothing here formats or
// prints: the commands and the state document make words and JSON of these.
#pragma once

#include <cstdint>

#include "library.h"

namespace zktirnctl {

// One TIRNDisableSNMP call removes one registration, and the agent can have
// at most one named and 99 numbered ones.
inline constexpr int kMaxRegistrationRemovals = 100;

struct RegistrationReading {
    int32_t status = ZKTIRN_STATUS_SUCCESS;
    bool registered = false;  // meaningful only on success
};

struct RegistrationChange {
    int32_t status = ZKTIRN_STATUS_SUCCESS;
    bool registered = false;  // after the change; meaningful on success, and where stillRegistered
    int removed = 0;          // registrations removed, also before a failure
    // Every removal reported success and yet the agent is still registered:
    // another program may be registering it again. The status then says
    // ZKTIRN_STATUS_FAILED, as a refused removal does.
    bool stillRegistered = false;
};

RegistrationReading ReadRegistration(const Exports& exports);
// true registers the agent; false removes every registration, named and
// numbered, one call at a time until none is reported.
RegistrationChange SetRegistration(const Exports& exports, bool registered);

enum class SetRequestsState { Disabled, Enabled, Absent };

struct SetRequestsReading {
    // ZKTIRN_STATUS_NOT_PRESENT with state Absent where the setting does not
    // exist: a caller decides whether that is a failure.
    int32_t status = ZKTIRN_STATUS_SUCCESS;
    SetRequestsState state = SetRequestsState::Disabled;
    uint16_t value = 0;  // the number stored; 0 where absent
};

bool IsAbsent(const SetRequestsReading& reading);
// Succeeded, or found the setting absent.
bool WasRead(const SetRequestsReading& reading);

SetRequestsReading ReadSetRequests(const Exports& exports);
// Stores 1 or 0. createIfAbsent false: an absent setting stays absent and
// the status says ZKTIRN_STATUS_NOT_PRESENT.
SetRequestsReading SetSetRequests(const Exports& exports, bool enabled, bool createIfAbsent);

struct LevelReading {
    int32_t status = ZKTIRN_STATUS_SUCCESS;
    uint32_t level = 0;  // meaningful only on success
};

LevelReading ReadAccessLevel(const Exports& exports);
LevelReading SetAccessLevel(const Exports& exports, uint32_t level);
LevelReading ReadGroupLevel(const Exports& exports, uint32_t group);
LevelReading SetGroupLevel(const Exports& exports, uint32_t group, uint32_t level);

}  // namespace zktirnctl
