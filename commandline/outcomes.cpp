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
    // Where none was removed, the command's result says that nothing changed.
    if (!outcome.failed && change.removed > 0)
        outcome.text += ", removed " + Registrations(change.removed);
    else if (outcome.failed && change.removed > 0)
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

// ---- refusals ----

// The levels the group can take, from its base up: "poweruser or admin".
std::string LevelsOfGroup(uint32_t group) {
    std::vector<std::string_view> names;
    for (const auto& row : kLevelNames)
        if (row.level >= group) names.push_back(row.name);
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += std::string(i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + std::string(names[i]);
    return text;
}

std::string GroupName(uint32_t group) { return "group " + std::to_string(group); }

// Why the rule refused: one clause, after the status.
std::string ReasonOf(const RefusedChange& r) {
    switch (r.rule) {
        case Refusal::BelowBaseLevel:
            return std::string(NameOfLevel(r.level)) + " is below " + GroupName(r.group) + "'s base level " +
                   std::string(NameOfLevel(r.group));
        case Refusal::ElevationNotPermitted:
            return GroupName(r.group) + "'s elevation permission does not allow its level to be changed";
    }
    return {};
}

// What to do about it.
std::string RemedyOf(const RefusedChange& r) {
    switch (r.rule) {
        case Refusal::BelowBaseLevel:
            return "a group's level can be raised above its base level or reset to it, never set lower: " +
                   GroupName(r.group) + " takes " + LevelsOfGroup(r.group);
        case Refusal::ElevationNotPermitted:
            return "to allow it, an administrator sets " + AllowingSetting(*r.permission);
    }
    return {};
}

// "NAME (number)", and the files a refusal about a file concerns.
std::string StatusWithFiles(const Outcome& outcome) {
    std::string text = std::string(DescribeStatus(outcome.status, outcome.area).name) + " (" +
                       std::to_string(outcome.status) + ")";
    for (size_t i = 0; i < outcome.files.size(); ++i) text += (i == 0 ? " for " : ", or ") + InWords(outcome.files[i]);
    return text;
}

}  // namespace

std::string_view NameOf(Refusal refusal) {
    switch (refusal) {
        case Refusal::BelowBaseLevel: return "belowBaseLevel";
        case Refusal::ElevationNotPermitted: return "elevationNotPermitted";
    }
    return {};
}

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

// A group's base level is its number. The permission is read first, so a
// group it locks refuses every level; a level below the base is named as
// such all the same, since no permission would allow it.
Outcome GroupChangeOutcome(uint32_t group, const LevelReading& change, const Exports& e) {
    Outcome outcome = GroupOutcome(group, change);
    if (change.status != ZKTIRN_STATUS_INVALID_PARAMETER) return outcome;
    if (change.level < group)
        outcome.refusal = RefusedChange{Refusal::BelowBaseLevel, group, change.level, std::nullopt};
    else
        outcome.refusal = RefusedChange{Refusal::ElevationNotPermitted, group, change.level, PermissionOf(group, e)};
    return outcome;
}

std::string ErrorOf(const Outcome& outcome) {
    if (!outcome.problem.empty()) return outcome.problem;
    std::string error = "zktirn64.dll returned " + StatusWithFiles(outcome);
    if (outcome.refusal) error += ": " + ReasonOf(*outcome.refusal);
    return error;
}

std::string HelpOf(const Outcome& outcome) {
    if (!outcome.problem.empty()) return outcome.problem;
    if (outcome.refusal) return RemedyOf(*outcome.refusal);
    return std::string(DescribeStatus(outcome.status, outcome.area).help);
}

std::string ExplainFailure(const Outcome& outcome) {
    if (!outcome.problem.empty()) return outcome.problem;
    const std::string explanation =
        outcome.refusal ? ReasonOf(*outcome.refusal) + ": " + RemedyOf(*outcome.refusal) : HelpOf(outcome);
    return StatusWithFiles(outcome) + ": " + explanation;
}

Json FailureJson(const Outcome& outcome) {
    Json json = Json::object();
    if (outcome.refusal) {
        json["refusal"] = NameOf(outcome.refusal->rule);
        if (outcome.refusal->permission) json["permission"] = ToJson(*outcome.refusal->permission);
    }
    if (!outcome.files.empty()) {
        Json& files = json["files"] = Json::array();
        for (const IniFileName& file : outcome.files) files.push_back(ToJson(file));
    }
    return json;
}

Json StatusJson(const Outcome& outcome) {
    Json json = Json::object();
    json["status"] = outcome.status;
    json["statusName"] = DescribeStatus(outcome.status, outcome.area).name;
    if (outcome.failed) json["help"] = HelpOf(outcome);
    json.update(FailureJson(outcome));
    return json;
}

}  // namespace zktirnctl
