#include "commands.h"

#include <optional>

#include "levels.h"

namespace zktirnctl {
namespace {

std::string Counted(std::string_view words, uint32_t number) {
    return std::string(words) + " (" + std::to_string(number) + ")";
}

std::string Registrations(int removed) {
    return std::to_string(removed) + (removed == 1 ? " registration" : " registrations");
}

bool Succeeded(int32_t status) { return status == ZKTIRN_STATUS_SUCCESS; }

Outcome Failure(Area area, int32_t status) {
    Outcome outcome;
    outcome.area = area;
    outcome.status = status;
    outcome.failed = true;
    return outcome;
}

// ---- SNMP registration ----

Outcome Registered(bool registered) {
    Outcome outcome;
    outcome.text = registered ? Counted("registered", 1) : Counted("not registered", 0);
    outcome.values["registered"] = registered;
    return outcome;
}

Outcome StillRegistered(const RegistrationChange& change) {
    Outcome stuck = Registered(true);
    stuck.status = change.status;
    stuck.failed = true;
    stuck.problem = "the agent is still registered after " + std::to_string(kMaxRegistrationRemovals) +
                    " removals: another program may be registering it again";
    stuck.values["removed"] = change.removed;
    return stuck;
}

Outcome Removed(const RegistrationChange& change) {
    if (change.stillRegistered) return StillRegistered(change);
    Outcome outcome = Succeeded(change.status) ? Registered(false) : Failure(Area::Registration, change.status);
    outcome.values["removed"] = change.removed;
    if (!outcome.failed)
        outcome.text += ", removed " + Registrations(change.removed);
    else if (change.removed > 0)
        outcome.text = "removed " + Registrations(change.removed) + " before the failure";
    return outcome;
}

// ---- privilege levels ----

Outcome Level(uint32_t level) {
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

std::string GroupLabel(uint32_t group) { return "group " + std::to_string(group) + " level"; }

constexpr char kRegistrationLabel[] = "SNMP agent";
constexpr char kSetRequestsLabel[] = "SNMP set-requests";
constexpr char kAccessLabel[] = "user access level";
constexpr char kStateLabel[] = "state";

// The read that shows what a changing command changed; none for the others.
std::optional<Outcome> ReadWhatChanges(const Request& r, const Exports& e) {
    switch (r.action) {
        case Action::SnmpEnable:
        case Action::SnmpDisable: return RegistrationOutcome(ReadRegistration(e));
        case Action::SetsEnable:
        case Action::SetsDisable: return SetRequestsOutcome(ReadSetRequests(e), AbsentSetting::NotSet);
        case Action::AccessSet: return AccessOutcome(ReadAccessLevel(e));
        case Action::GroupSet: return GroupOutcome(r.group, ReadGroupLevel(e, r.group));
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
        case Action::SnmpEnable: return RegistrationOutcome(SetRegistration(e, true), true);
        case Action::SnmpDisable: return RegistrationOutcome(SetRegistration(e, false), false);
        case Action::SnmpStatus: return RegistrationOutcome(ReadRegistration(e));
        case Action::SetsEnable:
            return SetRequestsOutcome(SetSetRequests(e, true, r.create), AbsentSetting::Failure);
        case Action::SetsDisable:
            return SetRequestsOutcome(SetSetRequests(e, false, r.create), AbsentSetting::Failure);
        case Action::SetsStatus:
            return SetRequestsOutcome(ReadSetRequests(e), r.absentOk ? AbsentSetting::AsDisabled : AbsentSetting::Failure);
        case Action::AccessGet: return AccessOutcome(ReadAccessLevel(e));
        case Action::AccessSet: return AccessOutcome(SetAccessLevel(e, r.level));
        case Action::GroupGet: return GroupOutcome(r.group, ReadGroupLevel(e, r.group));
        case Action::GroupSet: return GroupOutcome(r.group, SetGroupLevel(e, r.group, r.level));
        case Action::StateGet:
        case Action::StateTest:
        case Action::StateSet:
        case Action::StateExport: break;
    }
    return {};
}

}  // namespace

Outcome RegistrationOutcome(const RegistrationReading& reading) {
    return Succeeded(reading.status) ? Registered(reading.registered) : Failure(Area::Registration, reading.status);
}

Outcome RegistrationOutcome(const RegistrationChange& change, bool wanted) {
    if (!wanted) return Removed(change);
    return Succeeded(change.status) ? Registered(true) : Failure(Area::Registration, change.status);
}

std::string_view WordOf(SetRequestsState state) {
    switch (state) {
        case SetRequestsState::Enabled: return kEnabled;
        case SetRequestsState::Disabled: return kDisabled;
        case SetRequestsState::Absent: return kAbsent;
    }
    return kAbsent;
}

// --json says "absent" wherever the setting does not exist, so that a reader
// can tell it from a stored 0; the words for people keep saying what the
// command was asked: "not set" in the overview, disabled with --absent-ok.
Outcome SetRequestsOutcome(const SetRequestsReading& reading, AbsentSetting absent) {
    if (!WasRead(reading) || (IsAbsent(reading) && absent == AbsentSetting::Failure))
        return Failure(Area::SetRequests, reading.status);
    Outcome outcome;
    outcome.area = Area::SetRequests;
    outcome.values["state"] = WordOf(reading.state);
    if (IsAbsent(reading) && absent == AbsentSetting::NotSet) {
        outcome.status = reading.status;
        outcome.text = "not set";
        return outcome;
    }
    outcome.text = Counted(reading.state == SetRequestsState::Enabled ? kEnabled : kDisabled, reading.value);
    outcome.values["value"] = reading.value;
    return outcome;
}

Outcome AccessOutcome(const LevelReading& reading) {
    return Succeeded(reading.status) ? Level(reading.level) : Failure(Area::Privileges, reading.status);
}

Outcome GroupOutcome(uint32_t group, const LevelReading& reading) {
    return WithGroup(AccessOutcome(reading), group);
}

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
    items.push_back({"snmp", kRegistrationLabel, RegistrationOutcome(ReadRegistration(e))});
    items.push_back({"setRequests", kSetRequestsLabel, SetRequestsOutcome(ReadSetRequests(e), AbsentSetting::NotSet)});
    items.push_back({"userAccess", kAccessLabel, AccessOutcome(ReadAccessLevel(e))});
    for (uint32_t group : kGroups)
        items.push_back({"group", GroupLabel(group), GroupOutcome(group, ReadGroupLevel(e, group))});
    return items;
}

}  // namespace zktirnctl
