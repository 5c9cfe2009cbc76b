#include "state_document.h"

#include <algorithm>

namespace zktirnctl {
namespace {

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

// The pointer is into the caller's vector: adding or erasing settings may invalidate it.
const Setting* Find(const Settings& settings, Property property) {
    for (const auto& setting : settings)
        if (setting.property == property) return &setting;
    return nullptr;
}

Json ToDocument(const Settings& settings) {
    Json document = Json::object();
    for (const PropertyRow& row : PropertyRows()) {
        const Setting* setting = Find(settings, row.property);
        if (setting == nullptr) continue;
        Json& member = document[std::string(row.member)];
        if (row.group)
            member[std::to_string(*row.group)] = setting->value;
        else
            member = setting->value;
    }
    return document;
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

StateReading ReadProperties(const std::vector<Property>& properties, const Exports& e) {
    StateReading reading;
    for (const PropertyRow* row : RowsInChangeOrder()) {
        if (std::find(properties.begin(), properties.end(), row->property) == properties.end()) continue;
        Reading one = ReadProperty(row->property, e);
        if (!one.value) {
            reading.failure = PropertyFailure{row->property, std::move(one.outcome)};
            return reading;
        }
        reading.settings.push_back({row->property, std::move(*one.value)});
    }
    return reading;
}

StateReading ReadWhatCanBeRead(const Settings& known, const Exports& e) {
    StateReading reading;
    for (const PropertyRow* row : RowsInChangeOrder()) {
        if (const Setting* setting = Find(known, row->property)) {
            reading.settings.push_back(*setting);
            continue;
        }
        Reading one = ReadProperty(row->property, e);
        if (one.value)
            reading.settings.push_back({row->property, std::move(*one.value)});
        else if (!reading.failure)
            reading.failure = PropertyFailure{row->property, std::move(one.outcome)};
    }
    return reading;
}

std::vector<Property> PropertiesOf(const Settings& settings) {
    std::vector<Property> properties;
    for (const auto& setting : settings) properties.push_back(setting.property);
    return properties;
}

}  // namespace zktirnctl
