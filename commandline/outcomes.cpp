#include "outcomes.h"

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

}  // namespace zktirnctl
