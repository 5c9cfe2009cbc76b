// The agent's settings as the tool knows them: one row a property, and
// everything that is said about a property once, in its row: its place in
// the state document, the order in which state set changes it, how it is
// read and set through zktirn64.dll, which values a desired document may
// ask for (what the shipped schema says for it), and its words in the
// overview and the single commands. The state document, its check, the
// rollback and the overview are built from the rows; none of them names a
// property.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "outcomes.h"

namespace zktirnctl {

// Count is no property: it says how many there are, and so how many rows
// the table must have. A new property goes before it.
enum class Property { SnmpRegistered, SetRequests, UserAccessLevel, Group1Level, Group3Level, Group7Level, Count };
inline constexpr size_t kPropertyCount = static_cast<size_t>(Property::Count);

// One property read, or the outcome that says why it could not be.
struct Reading {
    std::optional<Json> value;
    Outcome outcome;
};

struct PropertyRow {
    Property property;
    // The document's top-level member that holds it; for a group's level,
    // the group too, whose number is its key inside the member
    // (/groupLevels/3).
    std::string_view member;
    std::optional<uint32_t> group;
    // Its place among the setters (see kProperties): 0 is changed first.
    size_t changeOrder;
    // What the single commands' results and the overview call it.
    std::string_view label;
    // Its member in status --json; the rows of a group's level are the
    // items of an array of that name, each saying its group.
    std::string_view overviewKey;
    // The INI file its value is stored in; empty: not an INI file's. A
    // refusal about a file names it.
    std::string_view file;
    // The file of a permission that can refuse its setter and that no
    // export reports; empty: none. The setter reads it first, so a refusal
    // about a file that a read can give names it too.
    std::string_view permissionFile;
    // A value a read can report and a document cannot ask for, and what a
    // rollback sets where the value before was that one; empty: none.
    std::string_view onlyReported;
    std::string_view restoredAs;
    // The values a desired document may ask for, as JSON values: what the
    // schema allows for it, and all the document's check takes.
    Json (*allowed)(const PropertyRow& row);
    // Why a value that is not allowed is refused, in one sentence.
    std::string (*refusal)(const PropertyRow& row, const Json& value);
    Reading (*read)(const PropertyRow& row, const Exports& exports);
    // Sets it to an allowed value.
    Outcome (*set)(const PropertyRow& row, const Json& value, const Exports& exports);
};

// Every property's row, in the order in which documents print them.
const std::array<PropertyRow, kPropertyCount>& PropertyRows();
const PropertyRow& RowOf(Property property);
// The rows in the order in which state set calls the setters (and rolls
// them back, in reverse).
const std::array<const PropertyRow*, kPropertyCount>& RowsInChangeOrder();

// Its JSON pointer, e.g. "/groupLevels/3".
std::string PointerOf(Property property);
// The row of a group's level; every group of levels.h has one.
const PropertyRow& GroupLevelRow(uint32_t group);
// Whether its setter can be refused by something no export reports.
bool DependsOnPermission(Property property);
// Whether a document may ask for the value.
bool Allows(const PropertyRow& row, const Json& value);

// A refusal about a file (ConcernsAFile) with the files of the row it may
// concern, by name and path; any other outcome as it is.
Outcome WithFilesNamed(Outcome outcome, const PropertyRow& row, const Exports& exports);

// Read and set as the row says, a refusal about a file with its files
// named.
Reading ReadProperty(Property property, const Exports& exports);
// Sets one property to an allowed value. A setRequests value is stored
// even where the setting is absent today; snmpRegistered false removes
// every registration.
Outcome SetProperty(Property property, const Json& value, const Exports& exports);

}  // namespace zktirnctl
