#include "state_document.h"

#include <algorithm>

#include "levels.h"

namespace zktirnctl {
namespace {

Request RequestFor(Action action) {
    Request request;
    request.action = action;
    return request;
}

Request GroupRequest(Action action, uint32_t group) {
    Request request = RequestFor(action);
    request.group = group;
    return request;
}

// What a successful read's outcome holds, as the document spells it.
Json ValueRead(Property property, const Outcome& read) {
    switch (property) {
        case Property::SnmpRegistered: return read.values["registered"];
        case Property::SetRequests:
            return read.status == ZKTIRN_STATUS_NOT_PRESENT ? Json(kAbsent) : read.values["state"];
        default: return read.values["levelName"];
    }
}

Outcome Read(Property property, const Exports& e) {
    switch (property) {
        case Property::SnmpRegistered: return Carry(RequestFor(Action::SnmpStatus), e);
        case Property::SetRequests: return ReadSetRequests(e);
        case Property::UserAccessLevel: return Carry(RequestFor(Action::AccessGet), e);
        default: return Carry(GroupRequest(Action::GroupGet, *GroupOf(property)), e);
    }
}

Request SetterRequest(Property property, const Json& value) {
    switch (property) {
        case Property::SnmpRegistered: return RequestFor(value.get<bool>() ? Action::SnmpEnable : Action::SnmpDisable);
        case Property::SetRequests: {
            Request request = RequestFor(value == kEnabled ? Action::SetsEnable : Action::SetsDisable);
            request.create = true;
            return request;
        }
        case Property::UserAccessLevel: {
            Request request = RequestFor(Action::AccessSet);
            request.level = *LevelNamed(value.get<std::string>());
            return request;
        }
        default: {
            Request request = GroupRequest(Action::GroupSet, *GroupOf(property));
            request.level = *LevelNamed(value.get<std::string>());
            return request;
        }
    }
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
        default: return kGroupsMember;
    }
}

std::optional<uint32_t> GroupOf(Property property) {
    switch (property) {
        case Property::Group1Level: return ZKTIRN_LEVEL_USER;
        case Property::Group3Level: return ZKTIRN_LEVEL_POWERUSER;
        case Property::Group7Level: return ZKTIRN_LEVEL_ADMIN;
        default: return std::nullopt;
    }
}

Property GroupLevelOf(uint32_t group) {
    for (Property property : kSetterOrder)
        if (GroupOf(property) == group) return property;
    return Property::Group1Level;
}

const Setting* Find(const Settings& settings, Property property) {
    for (const auto& setting : settings)
        if (setting.property == property) return &setting;
    return nullptr;
}

Json ToDocument(const Settings& settings) {
    Json document = Json::object();
    for (Property property : kDocumentOrder) {
        const Setting* setting = Find(settings, property);
        if (setting == nullptr) continue;
        if (const std::optional<uint32_t> group = GroupOf(property))
            document[kGroupsMember][std::to_string(*group)] = setting->value;
        else
            document[std::string(MemberOf(property))] = setting->value;
    }
    return document;
}

Reading ReadProperty(Property property, const Exports& e) {
    Reading reading;
    reading.outcome = Read(property, e);
    if (!reading.outcome.failed) reading.value = ValueRead(property, reading.outcome);
    return reading;
}

Outcome SetProperty(Property property, const Json& value, const Exports& e) {
    return Carry(SetterRequest(property, value), e);
}

StateReading ReadProperties(const std::vector<Property>& properties, const Exports& e) {
    StateReading reading;
    for (Property property : kSetterOrder) {
        if (std::find(properties.begin(), properties.end(), property) == properties.end()) continue;
        Reading one = ReadProperty(property, e);
        if (!one.value) {
            reading.failure = PropertyFailure{property, std::move(one.outcome)};
            return reading;
        }
        reading.settings.push_back({property, std::move(*one.value)});
    }
    return reading;
}

std::vector<Property> PropertiesOf(const Settings& settings) {
    std::vector<Property> properties;
    for (const auto& setting : settings) properties.push_back(setting.property);
    return properties;
}

std::vector<Property> AllProperties() { return {std::begin(kSetterOrder), std::end(kSetterOrder)}; }

}  // namespace zktirnctl
