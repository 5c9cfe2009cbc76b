#include "commands.h"

namespace zktirnctl {
namespace {

// Unchanged only where both reads succeeded, agree, and nothing was
// removed on the way (a failing "snmp disable" may have removed some
// registrations and still find the agent registered). Where a read failed,
// a setter that succeeded may have changed something, one that failed did
// not.
bool Changed(const Outcome& before, const Outcome& after, const Outcome& outcome) {
    // Only the outcomes of "snmp disable" hold "removed"; for the others the default 0 lets the
    // test fall through.
    if (outcome.values.value("removed", 0) > 0) return true;
    if (before.failed || after.failed) return !outcome.failed;
    // Setting a level to the one it already has, say 3 over 3, leaves both reads equal and gives
    // false.
    return before.status != after.status || before.values != after.values;
}

}  // namespace

std::string_view LabelOf(const SettingCommand& command, const Request& request) {
    return RowOf(command.subject(request)).label;
}

Outcome Carry(const SettingCommand& command, const Request& r, const Exports& e) {
    const PropertyRow& subject = RowOf(command.subject(r));
    if (command.unchanged.empty()) return WithFilesNamed(command.carryOut(r, e), subject, e);
    const Outcome before = ReadProperty(subject.property, e).outcome;
    Outcome outcome = WithFilesNamed(command.carryOut(r, e), subject, e);
    const bool changed = Changed(before, ReadProperty(subject.property, e).outcome, outcome);
    outcome.values["changed"] = changed;
    if (!changed && !outcome.failed) outcome.text += ", " + std::string(command.unchanged);
    return outcome;
}

std::vector<OverviewItem> Overview(const Exports& e) {
    std::vector<OverviewItem> items;
    for (const PropertyRow& row : PropertyRows()) items.push_back({&row, ReadProperty(row.property, e).outcome});
    return items;
}

}  // namespace zktirnctl
