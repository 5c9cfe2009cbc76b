// What a read or a change of one setting came to, in words and JSON
// values, as every command prints it. Nothing here prints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "elevation_permission.h"
#include "ini_files.h"
#include "json.h"
#include "library.h"
#include "settings.h"
#include "status_table.h"

namespace zktirnctl {

// The two rules by which zktirn64.dll refuses a change of a group's level,
// with the one status ZKTIRN_STATUS_INVALID_PARAMETER for both. The tool
// passes only real groups and levels, so it tells them apart by the
// group's base level.
enum class Refusal {
    BelowBaseLevel,         // never lower than the group's base level
    ElevationNotPermitted,  // the group's elevation permission refuses every change
};
// Its name in --json's "refusal": "belowBaseLevel", "elevationNotPermitted".
std::string_view NameOf(Refusal refusal);

struct RefusedChange {
    Refusal rule;
    uint32_t group;
    uint32_t level;  // asked for
    // ElevationNotPermitted: where an administrator allows it.
    std::optional<ElevationPermission> permission;
};

// What one export call, or one short series of them, came to.
struct Outcome {
    Area area = Area::Registration;
    int32_t status = ZKTIRN_STATUS_SUCCESS;
    bool failed = false;
    // A failure that the status does not explain; empty: the status's help.
    std::string problem;
    // A change refused by a rule the tool can name; its words replace the
    // status's help.
    std::optional<RefusedChange> refusal;
    // A refusal about a file (ConcernsAFile): the INI files it may concern,
    // the file written first.
    std::vector<IniFileName> files;
    // The values in words, e.g. "registered (1)"; may be set on a failure
    // too, for what was done before it.
    std::string text;
    Json values = Json::object();
};

// What went wrong, one sentence: the outcome's own, else "NAME (number)"
// and the files it concerns, then the rule that refused.
std::string ErrorOf(const Outcome& outcome);
// What to do about a failure: the outcome's own, the refusal's, else its
// status's help.
std::string HelpOf(const Outcome& outcome);
// "NAME (number) for FILE (PATH): help", or the outcome's own explanation.
std::string ExplainFailure(const Outcome& outcome);
// status, statusName, on failure help, then what the failure names
// (FailureJson): the members every --json result about a setting has.
Json StatusJson(const Outcome& outcome);
// refusal and permission for a refused change, files for a refusal about a
// file; nothing for any other outcome.
Json FailureJson(const Outcome& outcome);

// Each setting's results as the single commands report them.
Outcome RegistrationOutcome(const RegistrationReading& reading);
// wanted: what was asked for; a removal also reports how many it removed.
Outcome RegistrationOutcome(const RegistrationChange& change, bool wanted);
// How a reading of an absent set-requests setting is reported.
enum class AbsentSetting {
    Failure,     // sets status: a failure with ZKTIRN_STATUS_NOT_PRESENT
    AsDisabled,  // sets status --absent-ok: disabled (0)
    NotSet,      // status: no failure, but its outcome has the status ZKTIRN_STATUS_NOT_PRESENT
};
Outcome SetRequestsOutcome(const SetRequestsReading& reading, AbsentSetting absent);
// The set-requests setting's words, in --json and in the state document.
// "absent" is only ever reported: nothing in the library removes the
// setting.
inline constexpr char kEnabled[] = "enabled";
inline constexpr char kDisabled[] = "disabled";
inline constexpr char kAbsent[] = "absent";
std::string_view WordOf(SetRequestsState state);
Outcome AccessOutcome(const LevelReading& reading);
Outcome GroupOutcome(uint32_t group, const LevelReading& reading);
// A change of the group's level: as GroupOutcome, and a refusal says by
// which rule, naming the permission where it is the permission's.
Outcome GroupChangeOutcome(uint32_t group, const LevelReading& change, const Exports& exports);

}  // namespace zktirnctl
