// The agent's settings as one JSON document:
//   {"snmpRegistered": true, "setRequests": "enabled",
//    "userAccessLevel": "poweruser", "groupLevels": {"3": "admin"}}
// Each property (property_table.h) is read and set through the same
// settings calls as the single commands, and its failures are explained as
// theirs are, so the document means exactly what the single commands do.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "property_table.h"

namespace zktirnctl {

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

struct Setting {
    Property property;
    Json value;
};
// At most one setting a property, in setter order.
using Settings = std::vector<Setting>;

const Setting* Find(const Settings& settings, Property property);
// The settings as a document, in document order.
Json ToDocument(const Settings& settings);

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
