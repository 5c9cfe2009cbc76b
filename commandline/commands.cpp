#include "commands.h"

#include <optional>

#include "levels.h"

namespace zktirnctl {
namespace {

// One TIRNDisableSNMP call removes one registration, and the agent can have
// at most one named and 99 numbered ones.
constexpr int kMaxDisableCalls = 100;
// TIRNGetSNMPSetsStatus and TIRNEnableSNMPSets / TIRNDisableSNMPSets flags.
constexpr uint16_t kAbsentIsError = 0;
constexpr uint16_t kAbsentIsDisabled = 1;
constexpr uint16_t kChangeExistingOnly = 0;
constexpr uint16_t kCreateIfAbsent = 1;

std::string Counted(std::string_view words, uint32_t number) {
    return std::string(words) + " (" + std::to_string(number) + ")";
}

std::string Registrations(int removed) {
    return std::to_string(removed) + (removed == 1 ? " registration" : " registrations");
}

Outcome Failure(Area area, int32_t status) {
    Outcome outcome;
    outcome.area = area;
    outcome.status = status;
    outcome.failed = true;
    return outcome;
}

// ---- SNMP registration ----

struct Registration {
    int32_t status;
    bool registered;
};

Registration QueryRegistration(const Exports& e) {
    uint16_t done = 0;
    uint16_t registered = 0;
    const int32_t status = e.getSnmpStatus(&done, &registered);
    return {status, registered != 0};
}

Outcome RegistrationOutcome(bool registered) {
    Outcome outcome;
    outcome.text = registered ? Counted("registered", 1) : Counted("not registered", 0);
    outcome.values["registered"] = registered;
    return outcome;
}

Outcome SnmpStatus(const Exports& e) {
    const Registration now = QueryRegistration(e);
    return now.status == ZKTIRN_STATUS_SUCCESS ? RegistrationOutcome(now.registered)
                                               : Failure(Area::Registration, now.status);
}

Outcome SnmpEnable(const Exports& e) {
    uint16_t done = 0;
    const int32_t status = e.enableSnmp(&done);
    return status == ZKTIRN_STATUS_SUCCESS ? RegistrationOutcome(true) : Failure(Area::Registration, status);
}

Outcome RemovedSoFar(Outcome outcome, int removed) {
    outcome.values["removed"] = removed;
    if (outcome.failed) {
        if (removed > 0) outcome.text = "removed " + Registrations(removed) + " before the failure";
    } else {
        outcome.text += ", removed " + Registrations(removed);
    }
    return outcome;
}

// Removes registrations one call at a time until the status reports none.
Outcome SnmpDisable(const Exports& e) {
    int removed = 0;
    for (;;) {
        const Registration now = QueryRegistration(e);
        if (now.status != ZKTIRN_STATUS_SUCCESS) return RemovedSoFar(Failure(Area::Registration, now.status), removed);
        if (!now.registered) return RemovedSoFar(RegistrationOutcome(false), removed);
        if (removed == kMaxDisableCalls) {
            // Every call reported success, yet the registration is still
            // there: for the caller a value that could not be deleted, so
            // the status says ZKTIRN_STATUS_FAILED as a refused removal
            // does, and the problem says why.
            Outcome stuck = RegistrationOutcome(true);
            stuck.area = Area::Registration;
            stuck.status = ZKTIRN_STATUS_FAILED;
            stuck.failed = true;
            stuck.problem = "the agent is still registered after " + std::to_string(kMaxDisableCalls) +
                            " removals: another program may be registering it again";
            stuck.values["removed"] = removed;
            return stuck;
        }
        uint16_t done = 0;
        const int32_t status = e.disableSnmp(&done);
        if (status != ZKTIRN_STATUS_SUCCESS) return RemovedSoFar(Failure(Area::Registration, status), removed);
        ++removed;
    }
}

// ---- SNMP set-requests ----

Outcome SetRequestsOutcome(uint16_t value) {
    Outcome outcome;
    outcome.area = Area::SetRequests;
    outcome.text = Counted(value != 0 ? "enabled" : "disabled", value);
    outcome.values["state"] = value != 0 ? "enabled" : "disabled";
    outcome.values["value"] = value;
    return outcome;
}

Outcome SetsStore(const Request& r, const Exports& e, bool enable) {
    const uint16_t flag = r.create ? kCreateIfAbsent : kChangeExistingOnly;
    const int32_t status = enable ? e.enableSnmpSets(flag) : e.disableSnmpSets(flag);
    return status == ZKTIRN_STATUS_SUCCESS ? SetRequestsOutcome(enable ? 1 : 0) : Failure(Area::SetRequests, status);
}

Outcome SetsStatus(const Request& r, const Exports& e) {
    uint16_t value = 0;
    const int32_t status = e.getSnmpSetsStatus(r.absentOk ? kAbsentIsDisabled : kAbsentIsError, &value);
    return status == ZKTIRN_STATUS_SUCCESS ? SetRequestsOutcome(value) : Failure(Area::SetRequests, status);
}

// The overview tells "not set" apart from "disabled", so it asks with the
// flag that reports an absent setting.
Outcome SetsOverview(const Exports& e) {
    uint16_t value = 0;
    const int32_t status = e.getSnmpSetsStatus(kAbsentIsError, &value);
    if (status == ZKTIRN_STATUS_SUCCESS) return SetRequestsOutcome(value);
    if (status != ZKTIRN_STATUS_NOT_PRESENT) return Failure(Area::SetRequests, status);
    Outcome absent;
    absent.area = Area::SetRequests;
    absent.status = status;
    absent.text = "not set";
    absent.values["state"] = "not set";
    return absent;
}

// ---- privilege levels ----

Outcome LevelOutcome(uint32_t level) {
    Outcome outcome;
    outcome.area = Area::Privileges;
    outcome.text = Counted(NameOfLevel(level), level);
    outcome.values["level"] = level;
    outcome.values["levelName"] = NameOfLevel(level);
    return outcome;
}

Outcome WithGroup(Outcome outcome, uint32_t group) {
    Json values = Json::object();
    values["group"] = group;
    values.update(outcome.values);
    outcome.values = std::move(values);
    return outcome;
}

Outcome AccessGet(const Exports& e) {
    uint32_t level = 0;
    const int32_t status = e.getUserAccessLevel(&level);
    return status == ZKTIRN_STATUS_SUCCESS ? LevelOutcome(level) : Failure(Area::Privileges, status);
}

Outcome AccessSet(const Request& r, const Exports& e) {
    const int32_t status = e.setUserAccessLevel(r.level);
    return status == ZKTIRN_STATUS_SUCCESS ? LevelOutcome(r.level) : Failure(Area::Privileges, status);
}

Outcome GroupGet(uint32_t group, const Exports& e) {
    uint32_t level = 0;
    const int32_t status = e.getUserGroupLevel(group, &level);
    return WithGroup(status == ZKTIRN_STATUS_SUCCESS ? LevelOutcome(level) : Failure(Area::Privileges, status),
                     group);
}

Outcome GroupSet(const Request& r, const Exports& e) {
    const int32_t status = e.setUserGroupLevel(r.group, r.level);
    return WithGroup(status == ZKTIRN_STATUS_SUCCESS ? LevelOutcome(r.level) : Failure(Area::Privileges, status),
                     r.group);
}

std::string GroupLabel(uint32_t group) { return "group " + std::to_string(group) + " level"; }

constexpr char kRegistrationLabel[] = "SNMP agent";
constexpr char kSetRequestsLabel[] = "SNMP set-requests";
constexpr char kAccessLabel[] = "user access level";
constexpr char kStateLabel[] = "state";

// The read that shows what a changing command changed; none for the others.
std::optional<Outcome> ReadWhatChanges(const Request& r, const Exports& e) {
    switch (r.action) {
        case Action::SnmpEnable:
        case Action::SnmpDisable: return SnmpStatus(e);
        case Action::SetsEnable:
        case Action::SetsDisable: return SetsOverview(e);
        case Action::AccessSet: return AccessGet(e);
        case Action::GroupSet: return GroupGet(r.group, e);
        default: return std::nullopt;
    }
}

// Unchanged only where both reads succeeded, agree, and nothing was
// removed on the way (a failing "snmp disable" may have removed some
// registrations and still find the agent registered). Where a read failed,
// a setter that succeeded may have changed something, one that failed did
// not.
bool Changed(const Outcome& before, const Outcome& after, const Outcome& outcome) {
    if (outcome.values.value("removed", 0) > 0) return true;
    if (before.failed || after.failed) return !outcome.failed;
    return before.status != after.status || before.values != after.values;
}

Outcome CarryOut(const Request& r, const Exports& e) {
    switch (r.action) {
        case Action::Status: break;
        case Action::SnmpEnable: return SnmpEnable(e);
        case Action::SnmpDisable: return SnmpDisable(e);
        case Action::SnmpStatus: return SnmpStatus(e);
        case Action::SetsEnable: return SetsStore(r, e, true);
        case Action::SetsDisable: return SetsStore(r, e, false);
        case Action::SetsStatus: return SetsStatus(r, e);
        case Action::AccessGet: return AccessGet(e);
        case Action::AccessSet: return AccessSet(r, e);
        case Action::GroupGet: return GroupGet(r.group, e);
        case Action::GroupSet: return GroupSet(r, e);
        case Action::StateGet:
        case Action::StateTest:
        case Action::StateSet:
        case Action::StateExport: break;
    }
    return {};
}

}  // namespace

std::string LabelOf(const Request& request) {
    switch (request.action) {
        case Action::Status:
        case Action::SnmpEnable:
        case Action::SnmpDisable:
        case Action::SnmpStatus: return kRegistrationLabel;
        case Action::SetsEnable:
        case Action::SetsDisable:
        case Action::SetsStatus: return kSetRequestsLabel;
        case Action::AccessGet:
        case Action::AccessSet: return kAccessLabel;
        case Action::GroupGet:
        case Action::GroupSet: return GroupLabel(request.group);
        case Action::StateGet:
        case Action::StateTest:
        case Action::StateSet:
        case Action::StateExport: return kStateLabel;
    }
    return {};
}

// Only --json prints "changed", so only --json pays for the two reads.
Outcome Carry(const Request& r, const Exports& e) {
    if (!r.json) return CarryOut(r, e);
    const std::optional<Outcome> before = ReadWhatChanges(r, e);
    Outcome outcome = CarryOut(r, e);
    if (before) outcome.values["changed"] = Changed(*before, *ReadWhatChanges(r, e), outcome);
    return outcome;
}

Outcome ReadSetRequests(const Exports& e) { return SetsOverview(e); }

std::string HelpOf(const Outcome& outcome) {
    return outcome.problem.empty() ? std::string(DescribeStatus(outcome.status, outcome.area).help)
                                   : outcome.problem;
}

Json StatusJson(const Outcome& outcome) {
    Json json = Json::object();
    json["status"] = outcome.status;
    json["statusName"] = DescribeStatus(outcome.status, outcome.area).name;
    if (outcome.failed) json["help"] = HelpOf(outcome);
    return json;
}

std::string ExplainFailure(const Outcome& outcome) {
    return outcome.problem.empty() ? FormatStatus(outcome.status, outcome.area) : outcome.problem;
}

std::vector<OverviewItem> Overview(const Exports& e) {
    std::vector<OverviewItem> items;
    items.push_back({"snmp", kRegistrationLabel, SnmpStatus(e)});
    items.push_back({"setRequests", kSetRequestsLabel, SetsOverview(e)});
    items.push_back({"userAccess", kAccessLabel, AccessGet(e)});
    for (uint32_t group : kGroups) items.push_back({"group", GroupLabel(group), GroupGet(group, e)});
    return items;
}

}  // namespace zktirnctl
