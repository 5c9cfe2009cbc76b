#include "settings.h"

namespace zktirnctl {
namespace {

// TIRNGetSNMPSetsStatus's and TIRNEnableSNMPSets / TIRNDisableSNMPSets's
// flags. The setting is always read with the flag that reports an absent
// setting, so that absent and a stored 0 stay apart.
constexpr uint16_t kAbsentIsError = 0;
constexpr uint16_t kChangeExistingOnly = 0;
constexpr uint16_t kCreateIfAbsent = 1;

constexpr bool Succeeded(int32_t status) { return status == ZKTIRN_STATUS_SUCCESS; }

SetRequestsReading Stored(uint16_t value) {
    return {ZKTIRN_STATUS_SUCCESS, value != 0 ? SetRequestsState::Enabled : SetRequestsState::Disabled, value};
}

}  // namespace

RegistrationReading ReadRegistration(const Exports& e) {
    uint16_t done = 0;
    uint16_t registered = 0;
    const int32_t status = e.getSnmpStatus(&done, &registered);
    return {status, registered != 0};
}

RegistrationChange SetRegistration(const Exports& e, bool registered) {
    uint16_t done = 0;
    if (registered) return {e.enableSnmp(&done), true};
    RegistrationChange change;
    for (;;) {
        const RegistrationReading now = ReadRegistration(e);
        change.status = now.status;
        if (!Succeeded(now.status) || !now.registered) return change;
        if (change.removed == kMaxRegistrationRemovals) {
            change.status = ZKTIRN_STATUS_FAILED;
            change.registered = true;
            change.stillRegistered = true;
            return change;
        }
        change.status = e.disableSnmp(&done);
        if (!Succeeded(change.status)) return change;
        ++change.removed;
    }
}

bool IsAbsent(const SetRequestsReading& reading) { return reading.state == SetRequestsState::Absent; }

bool WasRead(const SetRequestsReading& reading) { return Succeeded(reading.status) || IsAbsent(reading); }

SetRequestsReading ReadSetRequests(const Exports& e) {
    uint16_t value = 0;
    const int32_t status = e.getSnmpSetsStatus(kAbsentIsError, &value);
    if (status == ZKTIRN_STATUS_NOT_PRESENT) return {status, SetRequestsState::Absent, 0};
    if (!Succeeded(status)) return {status};
    return Stored(value);
}

SetRequestsReading SetSetRequests(const Exports& e, bool enabled, bool createIfAbsent) {
    const uint16_t flag = createIfAbsent ? kCreateIfAbsent : kChangeExistingOnly;
    const int32_t status = enabled ? e.enableSnmpSets(flag) : e.disableSnmpSets(flag);
    if (!Succeeded(status)) return {status};
    return Stored(enabled ? 1 : 0);
}

LevelReading ReadAccessLevel(const Exports& e) {
    uint32_t level = 0;
    const int32_t status = e.getUserAccessLevel(&level);
    return {status, level};
}

LevelReading SetAccessLevel(const Exports& e, uint32_t level) { return {e.setUserAccessLevel(level), level}; }

LevelReading ReadGroupLevel(const Exports& e, uint32_t group) {
    uint32_t level = 0;
    const int32_t status = e.getUserGroupLevel(group, &level);
    return {status, level};
}

LevelReading SetGroupLevel(const Exports& e, uint32_t group, uint32_t level) {
    return {e.setUserGroupLevel(group, level), level};
}

}  // namespace zktirnctl
