// What a read or a change of one setting came to, in words and JSON
// values, as every command prints it. Nothing here prints.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json.h"
#include "library.h"
#include "settings.h"
#include "status_table.h"

namespace zktirnctl {

// What one export call, or one short series of them, came to.
struct Outcome {
    Area area = Area::Registration;
    int32_t status = ZKTIRN_STATUS_SUCCESS;
    bool failed = false;
    // A failure that the status does not explain; empty: the status's help.
    std::string problem;
    // The values in words, e.g. "registered (1)"; may be set on a failure
    // too, for what was done before it.
    std::string text;
    Json values = Json::object();
};

// The explanation of a failure: the outcome's own, else its status's help.
std::string HelpOf(const Outcome& outcome);
// "NAME (number): help", or the outcome's own explanation.
std::string ExplainFailure(const Outcome& outcome);
// status, statusName and, on failure, help: the members every --json
// result has.
Json StatusJson(const Outcome& outcome);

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

}  // namespace zktirnctl
