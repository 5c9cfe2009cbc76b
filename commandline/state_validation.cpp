#include "state_validation.h"

#include <algorithm>

#include "levels.h"

namespace zktirnctl {
namespace {

std::string Quoted(std::string_view text) { return Json(text).dump(); }

std::string LevelChoices(uint32_t atLeast) {
    std::string choices;
    for (const auto& row : kLevelNames) {
        if (row.level < atLeast) continue;
        if (!choices.empty()) choices += ", ";
        choices += Quoted(row.name);
    }
    return choices;
}

std::string GroupChoices() {
    std::string choices;
    for (uint32_t group : kGroups) choices += (choices.empty() ? "" : ", ") + Quoted(std::to_string(group));
    return choices;
}

std::string KnownMembers() {
    return Quoted(kRegisteredMember) + ", " + Quoted(kSetRequestsMember) + ", " + Quoted(kAccessMember) + ", " +
           Quoted(kGroupsMember);
}

// What a value is, for messages: its JSON, shortened.
std::string Shown(const Json& value) {
    constexpr size_t kMaxShown = 40;
    std::string text = value.dump();
    if (text.size() > kMaxShown) text = text.substr(0, kMaxShown) + "...";
    return text;
}

class Checker {
public:
    DesiredState result;

    void Document(const Json& document) {
        if (!document.is_object()) {
            Problem("", "the document must be a JSON object, not " + std::string(document.type_name()));
            return;
        }
        for (const auto& [member, value] : document.items()) {
            const std::string pointer = (Json::json_pointer() / member).to_string();
            if (member == kRegisteredMember)
                Registered(value);
            else if (member == kSetRequestsMember)
                SetRequests(value);
            else if (member == kAccessMember)
                Level(Property::UserAccessLevel, pointer, value, ZKTIRN_LEVEL_USER);
            else if (member == kGroupsMember)
                Groups(pointer, value);
            else if (IsDscMember(member))
                DscMember(pointer, member, value);
            else
                Problem(pointer, "unknown property: the document has " + KnownMembers());
        }
    }

    void Problem(std::string pointer, std::string message) {
        result.problems.push_back({std::move(pointer), std::move(message)});
    }

private:
    // DSC's own members ask for nothing; only a value DSC never gives them
    // is a problem.
    void DscMember(const std::string& pointer, const std::string& member, const Json& value) {
        if (const std::optional<std::string> problem = DscValueProblem(member, value))
            Problem(pointer, *problem + ", not " + Shown(value));
    }

    void Want(Property property, Json value) { result.settings.push_back({property, std::move(value)}); }

    void Registered(const Json& value) {
        if (value.is_boolean())
            Want(Property::SnmpRegistered, value);
        else
            Problem(PointerOf(Property::SnmpRegistered), "must be true or false, not " + Shown(value));
    }

    void SetRequests(const Json& value) {
        const std::string pointer = PointerOf(Property::SetRequests);
        if (value == kEnabled || value == kDisabled)
            Want(Property::SetRequests, value);
        else if (value == kAbsent)
            Problem(pointer, "\"absent\" is only reported: the setting cannot be removed; leave " +
                                 Quoted(kSetRequestsMember) + " out to leave it as it is");
        else
            Problem(pointer, "must be \"enabled\" or \"disabled\", not " + Shown(value));
    }

    // A group's level may be raised above its base level or reset to it,
    // never set below it.
    void Level(Property property, const std::string& pointer, const Json& value, uint32_t base) {
        const std::optional<uint32_t> level =
            value.is_string() ? LevelNamed(value.get<std::string>()) : std::nullopt;
        if (!level)
            Problem(pointer, "must be " + LevelChoices(base) + ", not " + Shown(value));
        else if (*level < base)
            Problem(pointer, Shown(value) + " is below the group's base level " + Quoted(NameOfLevel(base)) +
                                 ": it can be " + LevelChoices(base));
        else
            Want(property, value);
    }

    void Groups(const std::string& pointer, const Json& groups) {
        if (!groups.is_object()) {
            Problem(pointer, "must be an object of group levels, e.g. {\"3\": \"admin\"}, not " + Shown(groups));
            return;
        }
        for (const auto& [name, value] : groups.items()) {
            const std::string at = (Json::json_pointer(pointer) / name).to_string();
            const auto* group = std::find_if(std::begin(kGroups), std::end(kGroups),
                                             [&](uint32_t g) { return name == std::to_string(g); });
            if (group == std::end(kGroups))
                Problem(at, "unknown group: the groups are " + GroupChoices());
            else
                Level(GroupLevelOf(*group), at, value, *group);
        }
    }
};

}  // namespace

DesiredState ValidateDesiredState(std::string_view text) {
    Checker checker;
    StrictJson parsed = ParseStrictJson(text);
    for (auto& problem : parsed.problems) checker.Problem(std::move(problem.pointer), std::move(problem.message));
    if (parsed.value) checker.Document(*parsed.value);
    DesiredState result = std::move(checker.result);
    if (!result.problems.empty()) result.settings.clear();
    std::sort(result.settings.begin(), result.settings.end(), [](const Setting& a, const Setting& b) {
        return std::find(std::begin(kSetterOrder), std::end(kSetterOrder), a.property) <
               std::find(std::begin(kSetterOrder), std::end(kSetterOrder), b.property);
    });
    return result;
}

}  // namespace zktirnctl
