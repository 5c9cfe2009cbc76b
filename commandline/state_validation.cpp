#include "state_validation.h"

#include <algorithm>

#include "levels.h"

namespace zktirnctl {
namespace {

std::string Quoted(std::string_view text) { return Shown(Json(text)); }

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

// Messages are made only for the problems that are kept (JsonProblems):
// a document of a hundred thousand unknown properties costs a count each.
class Checker {
    using Pointer = Json::json_pointer;

public:
    explicit Checker(JsonProblems problems) : problems_(std::move(problems)) {}

    DesiredState Result() && {
        DesiredState result;
        if (problems_.empty()) result.settings = std::move(settings_);
        result.problems = std::move(problems_).List();
        return result;
    }

    void Document(const Json& document) {
        if (!document.is_object()) {
            Problem(Pointer(), [&] {
                return "the document must be a JSON object, not " + std::string(document.type_name());
            });
            return;
        }
        for (const auto& [member, value] : document.items()) {
            const Pointer pointer = Pointer() / member;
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
                Problem(pointer, [] { return "unknown property: the document has " + KnownMembers(); });
        }
    }

private:
    template <typename Message>
    void Problem(const Pointer& at, Message&& message) {
        problems_.Add([&] { return JsonProblem{Shown(at), message()}; });
    }

    // DSC's own members ask for nothing; only a value DSC never gives them
    // is a problem.
    void DscMember(const Pointer& pointer, const std::string& member, const Json& value) {
        if (const std::optional<std::string> problem = DscValueProblem(member, value))
            Problem(pointer, [&] { return *problem + ", not " + Shown(value); });
    }

    void Want(Property property, Json value) { settings_.push_back({property, std::move(value)}); }

    void Registered(const Json& value) {
        if (value.is_boolean())
            Want(Property::SnmpRegistered, value);
        else
            Problem(Pointer(PointerOf(Property::SnmpRegistered)),
                    [&] { return "must be true or false, not " + Shown(value); });
    }

    void SetRequests(const Json& value) {
        const Pointer pointer(PointerOf(Property::SetRequests));
        if (value == kEnabled || value == kDisabled)
            Want(Property::SetRequests, value);
        else if (value == kAbsent)
            Problem(pointer, [] {
                return "\"absent\" is only reported: the setting cannot be removed; leave " +
                       Quoted(kSetRequestsMember) + " out to leave it as it is";
            });
        else
            Problem(pointer, [&] { return "must be \"enabled\" or \"disabled\", not " + Shown(value); });
    }

    // A group's level may be raised above its base level or reset to it,
    // never set below it.
    void Level(Property property, const Pointer& pointer, const Json& value, uint32_t base) {
        const std::optional<uint32_t> level =
            value.is_string() ? LevelNamed(value.get<std::string>()) : std::nullopt;
        if (!level)
            Problem(pointer, [&] { return "must be " + LevelChoices(base) + ", not " + Shown(value); });
        else if (*level < base)
            Problem(pointer, [&] {
                return Shown(value) + " is below the group's base level " + Quoted(NameOfLevel(base)) +
                       ": it can be " + LevelChoices(base);
            });
        else
            Want(property, value);
    }

    void Groups(const Pointer& pointer, const Json& groups) {
        if (!groups.is_object()) {
            Problem(pointer, [&] {
                return "must be an object of group levels, e.g. {\"3\": \"admin\"}, not " + Shown(groups);
            });
            return;
        }
        for (const auto& [name, value] : groups.items()) {
            const Pointer at = pointer / name;
            const auto* group = std::find_if(std::begin(kGroups), std::end(kGroups),
                                             [&key = name](uint32_t g) { return key == std::to_string(g); });
            if (group == std::end(kGroups))
                Problem(at, [] { return "unknown group: the groups are " + GroupChoices(); });
            else
                Level(GroupLevelOf(*group), at, value, *group);
        }
    }

    JsonProblems problems_;
    Settings settings_;
};

}  // namespace

DesiredState ValidateDesiredState(std::string_view text) {
    StrictJson parsed = ParseStrictJson(text);
    Checker checker(std::move(parsed.problems));
    if (parsed.value) checker.Document(*parsed.value);
    DesiredState result = std::move(checker).Result();
    std::sort(result.settings.begin(), result.settings.end(), [](const Setting& a, const Setting& b) {
        return std::find(std::begin(kSetterOrder), std::end(kSetterOrder), a.property) <
               std::find(std::begin(kSetterOrder), std::end(kSetterOrder), b.property);
    });
    return result;
}

}  // namespace zktirnctl
