// Carrying out the commands about one setting, and the overview, through
// the rows of the command and property tables. Nothing here prints.
#pragma once

#include <string_view>
#include <vector>

#include "command_table.h"

namespace zktirnctl {

// What the result line is about, e.g. "SNMP agent", "group 3 level": the
// label of the command's subject.
std::string_view LabelOf(const SettingCommand& command, const Request& request);

// A command that changes its subject reads it before and after and says in
// values["changed"] whether it changed, and in its text where it did not.
// A refusal about a file names the subject's files.
Outcome Carry(const SettingCommand& command, const Request& request, const Exports& exports);

struct OverviewItem {
    const PropertyRow* row;
    Outcome outcome;
};

// Every property, each read by its own export, in document order; a
// failing read does not stop the others.
std::vector<OverviewItem> Overview(const Exports& exports);

}  // namespace zktirnctl
