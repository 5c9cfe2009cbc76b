#include "property_table.h"

#include <algorithm>
#include <stdexcept>

#include "elevation_permission.h"
#include "ini_files.h"
#include "levels.h"
#include "settings.h"
#include "strict_json.h"

namespace zktirnctl {
namespace {

std::string Quoted(std::string_view text) { return Shown(Json(text)); }

Reading Read(std::optional<Json> value, Outcome outcome) {
    if (outcome.failed) return {std::nullopt, std::move(outcome)};
    return {std::move(value), std::move(outcome)};
}

// ---- the registration ----

Json TrueOrFalse(const PropertyRow&) { return Json::array({true, false}); }

std::string NotTrueOrFalse(const PropertyRow&, const Json& value) { return "must be true or false, not " + Shown(value); }

Reading ReadRegistered(const PropertyRow&, const Exports& e) {
    const RegistrationReading read = ReadRegistration(e);
    return Read(Json(read.registered), RegistrationOutcome(read));
}

Outcome SetRegistered(const PropertyRow&, const Json& value, const Exports& e) {
    const bool registered = value.get<bool>();
    return RegistrationOutcome(SetRegistration(e, registered), registered);
}

// ---- the set-requests switch ----

Json EnabledOrDisabled(const PropertyRow&) { return Json::array({kEnabled, kDisabled}); }

std::string NotEnabledOrDisabled(const PropertyRow& row, const Json& value) {
    if (value == row.onlyReported)
        return Quoted(row.onlyReported) + " is only reported: the setting cannot be removed; leave " +
               Quoted(row.member) + " out to leave it as it is";
    return "must be \"enabled\" or \"disabled\", not " + Shown(value);
}

Reading ReadSets(const PropertyRow&, const Exports& e) {
    const SetRequestsReading read = ReadSetRequests(e);
    return Read(Json(WordOf(read.state)), SetRequestsOutcome(read, AbsentSetting::NotSet));
}

// Stored even where the setting is absent, as "sets enable --create" does:
// a document cannot ask for it to stay absent.
Outcome SetSets(const PropertyRow&, const Json& value, const Exports& e) {
    return SetRequestsOutcome(SetSetRequests(e, value == kEnabled, true), AbsentSetting::Failure);
}

// ---- privilege levels ----

// The level names from base up, as JSON strings.
Json LevelsFrom(uint32_t base) {
    Json levels = Json::array();
    for (const auto& row : kLevelNames)
        if (row.level >= base) levels.push_back(row.name);
    return levels;
}

std::string Choices(const Json& values) {
    std::string choices;
    for (const auto& value : values) choices += (choices.empty() ? "" : ", ") + Shown(value);
    return choices;
}

// A group's level may be raised above its base level or reset to it,
// never set below it.
std::string NotALevelFrom(uint32_t base, const Json& value) {
    const std::optional<uint32_t> level = value.is_string() ? LevelNamed(value.get<std::string>()) : std::nullopt;
    if (level && *level < base)
        return Shown(value) + " is below the group's base level " + Quoted(NameOfLevel(base)) + ": it can be " +
               Choices(LevelsFrom(base));
    return "must be " + Choices(LevelsFrom(base)) + ", not " + Shown(value);
}

uint32_t LevelOf(const Json& value) { return *LevelNamed(value.get<std::string>()); }

Reading FromLevel(const LevelReading& read, Outcome outcome) {
    return Read(Json(NameOfLevel(read.level)), std::move(outcome));
}

Json AnyLevel(const PropertyRow&) { return LevelsFrom(ZKTIRN_LEVEL_USER); }

std::string NotALevel(const PropertyRow&, const Json& value) { return NotALevelFrom(ZKTIRN_LEVEL_USER, value); }

Reading ReadAccess(const PropertyRow&, const Exports& e) {
    const LevelReading read = ReadAccessLevel(e);
    return FromLevel(read, AccessOutcome(read));
}

Outcome SetAccess(const PropertyRow&, const Json& value, const Exports& e) {
    return AccessOutcome(SetAccessLevel(e, LevelOf(value)));
}

// A group's number is its base level.
Json LevelsOfTheGroup(const PropertyRow& row) { return LevelsFrom(*row.group); }

std::string NotALevelOfTheGroup(const PropertyRow& row, const Json& value) { return NotALevelFrom(*row.group, value); }

Reading ReadGroup(const PropertyRow& row, const Exports& e) {
    const LevelReading read = ReadGroupLevel(e, *row.group);
    return FromLevel(read, GroupOutcome(*row.group, read));
}

Outcome SetGroup(const PropertyRow& row, const Json& value, const Exports& e) {
    return GroupChangeOutcome(*row.group, SetGroupLevel(e, *row.group, LevelOf(value)), e);
}

// ---- the table ----

constexpr char kGroupsMember[] = "groupLevels";
constexpr char kGroupsKey[] = "groups";
constexpr char kGroupLevelsFile[] = "zksmdy64.ini";

// The change order: the groups come first: a group's elevation permission
// lives in zksmst64.ini, which no export reads, so a group's setter is the
// one that can refuse a valid document; a refusal then finds nothing else
// changed. The registration comes last: the SNMP service loads the agent
// only once it is registered, so by then its privilege levels and its
// set-requests switch are already as wanted, and a rollback never has to
// re-register.
constexpr std::array<PropertyRow, kPropertyCount> kProperties = {{
    {.property = Property::SnmpRegistered, .member = "snmpRegistered", .group = std::nullopt, .changeOrder = 5,
     .label = "SNMP agent", .overviewKey = "snmp", .file = "", .permissionFile = "", .onlyReported = "",
     .restoredAs = "", .allowed = TrueOrFalse, .refusal = NotTrueOrFalse, .read = ReadRegistered,
     .set = SetRegistered},
    {.property = Property::SetRequests, .member = "setRequests", .group = std::nullopt, .changeOrder = 4,
     .label = "SNMP set-requests", .overviewKey = "setRequests", .file = "zksndy64.ini", .permissionFile = "",
     .onlyReported = kAbsent, .restoredAs = kDisabled, .allowed = EnabledOrDisabled,
     .refusal = NotEnabledOrDisabled, .read = ReadSets, .set = SetSets},
    {.property = Property::UserAccessLevel, .member = "userAccessLevel", .group = std::nullopt, .changeOrder = 3,
     .label = "user access level", .overviewKey = "userAccess", .file = "zkdmdy64.ini", .permissionFile = "",
     .onlyReported = "", .restoredAs = "", .allowed = AnyLevel, .refusal = NotALevel, .read = ReadAccess,
     .set = SetAccess},
    {.property = Property::Group1Level, .member = kGroupsMember, .group = ZKTIRN_LEVEL_USER, .changeOrder = 0,
     .label = "group 1 level", .overviewKey = kGroupsKey, .file = kGroupLevelsFile,
     .permissionFile = kPermissionFile, .onlyReported = "", .restoredAs = "", .allowed = LevelsOfTheGroup,
     .refusal = NotALevelOfTheGroup, .read = ReadGroup, .set = SetGroup},
    {.property = Property::Group3Level, .member = kGroupsMember, .group = ZKTIRN_LEVEL_POWERUSER, .changeOrder = 1,
     .label = "group 3 level", .overviewKey = kGroupsKey, .file = kGroupLevelsFile,
     .permissionFile = kPermissionFile, .onlyReported = "", .restoredAs = "", .allowed = LevelsOfTheGroup,
     .refusal = NotALevelOfTheGroup, .read = ReadGroup, .set = SetGroup},
    {.property = Property::Group7Level, .member = kGroupsMember, .group = ZKTIRN_LEVEL_ADMIN, .changeOrder = 2,
     .label = "group 7 level", .overviewKey = kGroupsKey, .file = kGroupLevelsFile,
     .permissionFile = kPermissionFile, .onlyReported = "", .restoredAs = "", .allowed = LevelsOfTheGroup,
     .refusal = NotALevelOfTheGroup, .read = ReadGroup, .set = SetGroup},
}};

// Every enumerator has its row, at its own index, with its own place in
// the change order: a property added to the enum without a row, or a row
// given another's place, does not compile.
constexpr bool EveryPropertyHasItsRow() {
    std::array<bool, kPropertyCount> orderTaken{};
    for (size_t i = 0; i < kPropertyCount; ++i) {
        const PropertyRow& row = kProperties[i];
        if (static_cast<size_t>(row.property) != i || row.member.empty() || row.changeOrder >= kPropertyCount ||
            orderTaken[row.changeOrder] || row.allowed == nullptr || row.refusal == nullptr || row.read == nullptr ||
            row.set == nullptr)
            return false;
        // The functions of a group's level take the group from the row.
        const bool groupFunctions = row.allowed == LevelsOfTheGroup || row.refusal == NotALevelOfTheGroup ||
                                    row.read == ReadGroup || row.set == SetGroup;
        if (groupFunctions != row.group.has_value()) return false;
        orderTaken[row.changeOrder] = true;
    }
    return true;
}
static_assert(EveryPropertyHasItsRow(),
              "each Property needs its row in kProperties at its own index, with a change order of its own, and "
              "a group exactly where its functions are a group's");

constexpr bool EveryGroupHasItsRow() {
    for (uint32_t group : kGroups)
        if (std::none_of(kProperties.begin(), kProperties.end(), [&](const PropertyRow& row) { return row.group == group; }))
            return false;
    return true;
}
static_assert(EveryGroupHasItsRow(), "each group of levels.h needs the row of its level");

constexpr std::array<const PropertyRow*, kPropertyCount> InChangeOrder() {
    std::array<const PropertyRow*, kPropertyCount> rows{};
    for (const PropertyRow& row : kProperties) rows[row.changeOrder] = &row;
    return rows;
}
constexpr std::array<const PropertyRow*, kPropertyCount> kChangeOrder = InChangeOrder();

}  // namespace

const std::array<PropertyRow, kPropertyCount>& PropertyRows() { return kProperties; }

const PropertyRow& RowOf(Property property) { return kProperties[static_cast<size_t>(property)]; }

const std::array<const PropertyRow*, kPropertyCount>& RowsInChangeOrder() { return kChangeOrder; }

std::string PointerOf(Property property) {
    const PropertyRow& row = RowOf(property);
    Json::json_pointer pointer = Json::json_pointer() / std::string(row.member);
    if (row.group) pointer /= std::to_string(*row.group);
    return pointer.to_string();
}

// Every group of levels.h has its row (checked above), and a group reaches
// here only once it has been checked against them: anything else is a
// fault of the tool.
const PropertyRow& GroupLevelRow(uint32_t group) {
    for (const PropertyRow& row : kProperties)
        if (row.group == group) return row;
    throw std::logic_error("no row for group " + std::to_string(group));
}

bool DependsOnPermission(Property property) { return !RowOf(property).permissionFile.empty(); }

bool Allows(const PropertyRow& row, const Json& value) {
    const Json allowed = row.allowed(row);
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

Outcome WithFilesNamed(Outcome outcome, const PropertyRow& row, const Exports& e) {
    if (!outcome.failed || !ConcernsAFile(outcome.status) || row.file.empty()) return outcome;
    outcome.files.push_back(NameIniFile(row.file, e));
    if (!row.permissionFile.empty() && CanComeFromARead(outcome.status))
        outcome.files.push_back(NameIniFile(row.permissionFile, e));
    return outcome;
}

Reading ReadProperty(Property property, const Exports& e) {
    const PropertyRow& row = RowOf(property);
    Reading reading = row.read(row, e);
    reading.outcome = WithFilesNamed(std::move(reading.outcome), row, e);
    return reading;
}

Outcome SetProperty(Property property, const Json& value, const Exports& e) {
    const PropertyRow& row = RowOf(property);
    return WithFilesNamed(row.set(row, value, e), row, e);
}

}  // namespace zktirnctl
