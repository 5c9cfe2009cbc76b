// The agent's settings as one JSON document:
//   {"snmpRegistered": true, "setRequests": "enabled",
//    "userAccessLevel": "poweruser", "groupLevels": {"3": "admin"}}
// Each property is read and set through the same settings calls as the
// single commands, and its failures are explained as theirs are, so the
// document means exactly what the single commands do.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"

namespace zktirnctl {

enum class Property { Group1Level, Group3Level, Group7Level, UserAccessLevel, SetRequests, SnmpRegistered };

// The order in which state set calls the setters (and rolls them back, in
// reverse). The groups come first: a group's elevation permission lives in
// zksmst64.ini, which no export reads, so a group's setter is the one that
// can refuse a valid document; a refusal then finds nothing else changed.
// The registration comes last: the SNMP service loads the agent only once
// it is registered, so by then its privilege levels and its set-requests
// switch are already as wanted, and a rollback never has to re-register.
inline constexpr Property kSetterOrder[] = {Property::Group1Level,     Property::Group3Level,
                                            Property::Group7Level,     Property::UserAccessLevel,
                                            Property::SetRequests,     Property::SnmpRegistered};

// The order in which documents are printed.
inline constexpr Property kDocumentOrder[] = {Property::SnmpRegistered,  Property::SetRequests,
                                              Property::UserAccessLevel, Property::Group1Level,
                                              Property::Group3Level,     Property::Group7Level};

inline constexpr char kRegisteredMember[] = "snmpRegistered";
inline constexpr char kSetRequestsMember[] = "setRequests";
inline constexpr char kAccessMember[] = "userAccessLevel";
inline constexpr char kGroupsMember[] = "groupLevels";
// DSC's own members: the one state test --dsc adds, the one that carries
// --what-if --dsc's messages, and another a resource may report. DSC may
// send them back in a desired document, where they ask for nothing.
inline constexpr char kInDesiredStateMember[] = "_inDesiredState";
inline constexpr char kMetadataMember[] = "_metadata";
inline constexpr char kRebootRequestedMember[] = "_rebootRequested";
inline constexpr char kWhatIfMember[] = "whatIf";

bool IsDscMember(std::string_view member);
// Why a value of one of DSC's members is not one DSC gives it; none where
// it is.
std::optional<std::string> DscValueProblem(std::string_view member, const Json& value);


// Its JSON pointer, e.g. "/groupLevels/3".
std::string PointerOf(Property property);
// The document's top-level member that holds it, e.g. "groupLevels".
std::string_view MemberOf(Property property);
// The group a group level belongs to; none for the other properties.
std::optional<uint32_t> GroupOf(Property property);
Property GroupLevelOf(uint32_t group);
// Whether its setter can be refused by something no export reports: a
// group's elevation permission in zksmst64.ini, which allows or refuses
// every change of that group's level, raise or reset.
bool DependsOnPermission(Property property);

struct Setting {
    Property property;
    Json value;
};
// At most one setting a property, in setter order.
using Settings = std::vector<Setting>;

const Setting* Find(const Settings& settings, Property property);
// The settings as a document, in document order.
Json ToDocument(const Settings& settings);

// One property read, or the outcome that says why it could not be.
struct Reading {
    std::optional<Json> value;
    Outcome outcome;
};
Reading ReadProperty(Property property, const Exports& exports);

// Sets one property to a value of its own kind (a document's). A
// setRequests value is stored even where the setting is absent today;
// snmpRegistered false removes every registration.
Outcome SetProperty(Property property, const Json& value, const Exports& exports);

struct PropertyFailure {
    Property property;
    Outcome outcome;
};

struct StateReading {
    Settings settings;
    std::optional<PropertyFailure> failure;  // the first that could not be read
};
// The properties read in setter order, up to the first that fails.
StateReading ReadProperties(const std::vector<Property>& properties, const Exports& exports);
// Every property, known ones taken as they are and the others read in
// setter order, going on past one that fails: what could be read, in
// setter order, and the first failure.
StateReading ReadWhatCanBeRead(const Settings& known, const Exports& exports);

std::vector<Property> PropertiesOf(const Settings& settings);

}  // namespace zktirnctl
