#include "commands.h"

namespace zktirnctl {
namespace {

// Unchanged only where both reads succeeded, agree, and nothing was
// removed on the way (a failing "snmp disable" may have removed some
// registrations and still find the agent registered). Where a read failed,
// a setter that succeeded may have changed something, one that failed did
// not.
bool Changed(const Outcome& before, const Outcome& after, const Outcome& outcome) {
    if (outcome.values.value("removed", 0) > 0) return true;
    if (before.failed || after.failed) return !outcome.failed;
    return before.status != after.status || before.values != after.values;
}

}  // namespace

std::string_view LabelOf(const SettingCommand& command, const Request& request) {
    return RowOf(command.subject(request)).label;
}

// Only --json prints "changed", so only --json pays for the two reads.
Outcome Carry(const SettingCommand& command, const Request& r, const Exports& e) {
    if (!r.json || !command.changes) return command.carryOut(r, e);
    const Property subject = command.subject(r);
    const Outcome before = ReadProperty(subject, e).outcome;
    Outcome outcome = command.carryOut(r, e);
    outcome.values["changed"] = Changed(before, ReadProperty(subject, e).outcome, outcome);
    return outcome;
}

std::vector<OverviewItem> Overview(const Exports& e) {
    std::vector<OverviewItem> items;
    for (const PropertyRow& row : PropertyRows()) items.push_back({&row, row.read(row, e).outcome});
    return items;
}

}  // namespace zktirnctl
