#include "state_document.h"

#include <algorithm>

#include "levels.h"
#include "settings.h"

namespace zktirnctl {
namespace {

// The level is turned into a name only once the outcome shows that the read succeeded; a failed
// read carries no value.
Reading FromLevel(const LevelReading& read, Outcome outcome) {
    if (outcome.failed) return {std::nullopt, std::move(outcome)};
    return {Json(NameOfLevel(read.level)), std::move(outcome)};
}

// Needs a string that LevelNamed knows: the result is dereferenced unchecked, so values must be
// validated before they get here.
uint32_t LevelOf(const Json& value) { return *LevelNamed(value.get<std::string>()); }

// DSC's members and the values it gives them.
enum class DscKind { BooleanOrNull, Object };

struct DscMember {
    std::string_view name;
    DscKind kind;
};

constexpr DscMember kDscMembers[] = {
    {kInDesiredStateMember, DscKind::BooleanOrNull},
    {kRebootRequestedMember, DscKind::BooleanOrNull},
    {kMetadataMember, DscKind::Object},
};

// The pointer is into a constant table, so it stays valid for the whole run.
const DscMember* FindDscMember(std::string_view name) {
    for (const auto& member : kDscMembers)
        if (member.name == name) return &member;
    return nullptr;
}

}  // namespace

std::string PointerOf(Property property) {
    Json::json_pointer pointer = Json::json_pointer() / std::string(MemberOf(property));
    if (const std::optional<uint32_t> group = GroupOf(property)) pointer /= std::to_string(*group);
    return pointer.to_string();
}

std::string_view MemberOf(Property property) {
    switch (property) {
        case Property::SnmpRegistered: return kRegisteredMember;
        case Property::SetRequests: return kSetRequestsMember;
        case Property::UserAccessLevel: return kAccessMember;
        // The three group levels share this member. A property added to the enum needs its own
        // case here and in ReadProperty and SetProperty, or it is treated as a group level and the
        // lookup of its group number comes back empty.
        default: return kGroupsMember;
    }
}

// A group's number is the value of the level constant it is named after, and the same number
// serves as the key under groupLevels.
std::optional<uint32_t> GroupOf(Property property) {
    switch (property) {
        case Property::Group1Level: return ZKTIRN_LEVEL_USER;
        case Property::Group3Level: return ZKTIRN_LEVEL_POWERUSER;
        case Property::Group7Level: return ZKTIRN_LEVEL_ADMIN;
        default: return std::nullopt;
    }
}

Property GroupLevelOf(uint32_t group) {
    // A property without a group has an empty optional, which equals no number, so only group
    // levels can match. Any other number falls through to Group1Level; callers must pass one of
    // the three groups.
    for (Property property : kSetterOrder)
        if (GroupOf(property) == group) return property;
    return Property::Group1Level;
}

// The pointer is into the caller's vector: adding or erasing settings may invalidate it.
const Setting* Find(const Settings& settings, Property property) {
    for (const auto& setting : settings)
        if (setting.property == property) return &setting;
    return nullptr;
}

Json ToDocument(const Settings& settings) {
    Json document = Json::object();
    for (Property property : kDocumentOrder) {
        const Setting* setting = Find(settings, property);
        // A property that was not read, or was taken out, is simply missing from the document
        // instead of appearing as null.
        if (setting == nullptr) continue;
        // The groupLevels object comes into being with the first group stored in it, so settings
        // without groups print no empty object.
        if (const std::optional<uint32_t> group = GroupOf(property))
            document[kGroupsMember][std::to_string(*group)] = setting->value;
        else
            document[std::string(MemberOf(property))] = setting->value;
    }
    return document;
}

Reading ReadProperty(Property property, const Exports& e) {
    switch (property) {
        case Property::SnmpRegistered: {
            const RegistrationReading read = ReadRegistration(e);
            Outcome outcome = RegistrationOutcome(read);
            if (outcome.failed) return {std::nullopt, std::move(outcome)};
            return {Json(read.registered), std::move(outcome)};
        }
        case Property::SetRequests: {
            const SetRequestsReading read = ReadSetRequests(e);
            // An absent switch is judged as NotSet on reading, but as Failure after the write in
            // SetProperty, which was meant to store a value.
            Outcome outcome = SetRequestsOutcome(read, AbsentSetting::NotSet);
            if (outcome.failed) return {std::nullopt, std::move(outcome)};
            return {Json(WordOf(read.state)), std::move(outcome)};
        }
        case Property::UserAccessLevel: {
            const LevelReading read = ReadAccessLevel(e);
            return FromLevel(read, AccessOutcome(read));
        }
        default: {
            // Only group levels reach this branch, so the optional holds a number.
            const uint32_t group = *GroupOf(property);
            const LevelReading read = ReadGroupLevel(e, group);
            return FromLevel(read, GroupOutcome(group, read));
        }
    }
}

// A setRequests value is stored even where the setting is absent, as
// "sets enable --create" does: a document cannot ask for it to stay absent.
Outcome SetProperty(Property property, const Json& value, const Exports& e) {
    switch (property) {
        case Property::SnmpRegistered: {
            const bool registered = value.get<bool>();
            return RegistrationOutcome(SetRegistration(e, registered), registered);
        }
        case Property::SetRequests:
            // Whatever differs from kEnabled is passed as false, so a misspelt word would switch
            // requests off; validation has to come first.
            return SetRequestsOutcome(SetSetRequests(e, value == kEnabled, true), AbsentSetting::Failure);
        case Property::UserAccessLevel: return AccessOutcome(SetAccessLevel(e, LevelOf(value)));
        default: {
            const uint32_t group = *GroupOf(property);
            return GroupOutcome(group, SetGroupLevel(e, group, LevelOf(value)));
        }
    }
}

bool IsDscMember(std::string_view member) { return FindDscMember(member) != nullptr; }

std::optional<std::string> DscValueProblem(std::string_view name, const Json& value) {
    const DscMember* member = FindDscMember(name);
    // None also comes back for a name that is not DSC's, so it proves a good value only together
    // with IsDscMember.
    if (member == nullptr) return std::nullopt;
    if (member->kind == DscKind::Object)
        return value.is_object() ? std::nullopt : std::optional<std::string>("must be an object");
    return value.is_boolean() || value.is_null() ? std::nullopt : std::optional<std::string>("must be true, false or null");
}

bool DependsOnPermission(Property property) { return GroupOf(property).has_value(); }

StateReading ReadProperties(const std::vector<Property>& properties, const Exports& e) {
    StateReading reading;
    for (Property property : kSetterOrder) {
        // Walking the setter order and looking each property up puts the result in order and reads
        // a property listed twice only once.
        if (std::find(properties.begin(), properties.end(), property) == properties.end()) continue;
        Reading one = ReadProperty(property, e);
        if (!one.value) {
            // The settings read before the failure stay in the result beside it.
            reading.failure = PropertyFailure{property, std::move(one.outcome)};
            return reading;
        }
        reading.settings.push_back({property, std::move(*one.value)});
    }
    return reading;
}

StateReading ReadWhatCanBeRead(const Settings& known, const Exports& e) {
    StateReading reading;
    for (Property property : kSetterOrder) {
        if (const Setting* setting = Find(known, property)) {
            // Copied, not read again, so state test reports the very values it compared, even if a
            // setting changes in between.
            reading.settings.push_back(*setting);
            continue;
        }
        Reading one = ReadProperty(property, e);
        // Later failures are dropped in favour of the first; their properties show only by being
        // missing from the settings.
        if (one.value)
            reading.settings.push_back({property, std::move(*one.value)});
        else if (!reading.failure)
            reading.failure = PropertyFailure{property, std::move(one.outcome)};
    }
    return reading;
}

std::vector<Property> PropertiesOf(const Settings& settings) {
    std::vector<Property> properties;
    for (const auto& setting : settings) properties.push_back(setting.property);
    return properties;
}

}  // namespace zktirnctl
