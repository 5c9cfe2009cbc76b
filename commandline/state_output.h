// What the state commands print: words for people, one JSON object with
// --json, and with --dsc the JSON lines a DSC command resource prints.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "elevation_permission.h"
#include "request.h"
#include "state_rollback.h"
#include "strict_json.h"

namespace zktirnctl {

struct StateReport {
    // The read or the setter that failed.
    std::optional<PropertyFailure> failure;
    // The whole state after the command, or what of it could be read; none
    // where a property the command needed could not be read.
    std::optional<Settings> state;
    // test: what set would change; set: what it changed, or with --what-if
    // would change.
    Changes changes;
    bool changed = false;
    Changes rolledBack;
    std::vector<PropertyFailure> rollbackFailures;
    // test and set: the elevation permission of each group whose change
    // depends on it, for the words that say what allows it.
    std::vector<ElevationPermission> permissions;
};

// Returns the exit code.
int PrintStateReport(const Request& request, const StateReport& report, std::ostream& out, std::ostream& err);

// A document that cannot be used: every problem on standard error, and
// nothing on standard output. Returns the exit code.
int PrintDocumentProblems(const Request& request, const std::string& document, const std::vector<JsonProblem>& problems,
                          std::ostream& err);

}  // namespace zktirnctl
