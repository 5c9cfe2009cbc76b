#include "state_output.h"

#include <algorithm>

#include "command_table.h"
#include "document_source.h"
#include "exit_codes.h"
#include "json_result.h"
#include "layout.h"

namespace zktirnctl {
namespace {

bool InDesiredState(const StateReport& report) { return !report.failure && report.changes.empty(); }

// test and --what-if only foresee changes; set reports those it made.
bool Foreseen(const Request& r) { return r.action == Action::StateTest || r.whatIf; }

// A test's drift has its own exit code, but for DSC, which reads the
// answer from _inDesiredState and takes any other code for a failure.
int ExitCodeOf(const Request& r, const StateReport& report) {
    if (report.failure) return kExitStatusFailure;
    if (r.action == Action::StateTest && !r.dsc && !InDesiredState(report)) return kExitNotInDesiredState;
    return kExitSuccess;
}

// A value as people read it: a level or switch without quotes.
std::string Plain(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

std::string Prefix(const Request& r) { return "zktirnctl: " + std::string(CommandName(r.action)) + ": "; }

const ElevationPermission* PermissionOfChange(const StateReport& report, Property property) {
    const std::optional<uint32_t> group = RowOf(property).group;
    for (const ElevationPermission& permission : report.permissions)
        if (permission.group == group) return &permission;
    return nullptr;
}

// What a foreseen change of a group's level cannot promise, and what
// allows it: the words of a refusal by the permission, foreseen.
std::string PermissionCaveat(const ElevationPermission& p) {
    return "only where group " + std::to_string(p.group) +
           "'s elevation permission allows it, which no export reports: allowed by " + AllowingSetting(p);
}

// get and export report what they could read, also when a property failed.
bool ReportsWhatItRead(const Request& r) { return r.action == Action::StateGet || r.action == Action::StateExport; }

// ---- words ----

std::string Count(size_t n) { return std::to_string(n) + (n == 1 ? " property" : " properties"); }

// Gives "1 property differs" but "2 properties differ".
std::string Differ(size_t n) { return Count(n) + (n == 1 ? " differs" : " differ"); }

std::string Transition(const Change& c) { return Plain(c.before) + " -> " + Plain(c.after); }

void PrintChanges(const Request& r, const StateReport& report, std::ostream& out) {
    size_t width = 0;
    for (const auto& c : report.changes) width = std::max(width, PointerOf(c.property).size());
    for (const auto& c : report.changes) {
        out << "  " << Padded(PointerOf(c.property), width) << Transition(c);
        const ElevationPermission* permission = PermissionOfChange(report, c.property);
        if (Foreseen(r) && permission != nullptr) out << "   " << PermissionCaveat(*permission);
        out << '\n';
    }
}

void PrintSettings(const Settings& settings, std::ostream& out) {
    size_t width = 0;
    for (const auto& s : settings) width = std::max(width, PointerOf(s.property).size());
    for (const PropertyRow& row : PropertyRows()) {
        const Setting* s = Find(settings, row.property);
        if (s == nullptr) continue;
        out << Padded(PointerOf(row.property), width) << Plain(s->value) << '\n';
    }
}

std::string Headline(const Request& r, const StateReport& report) {
    const std::string command(CommandName(r.action));
    const size_t n = report.changes.size();
    // --what-if says what test says, and that it changed nothing.
    const std::string whatIf = r.whatIf ? " (--what-if: changed nothing)" : "";
    if (Foreseen(r))
        return n == 0 ? command + ": in the desired state" + (r.whatIf ? ", nothing to change" : "")
                      : command + ": not in the desired state: " + Differ(n) + ", state set would change" + whatIf;
    return n == 0 ? command + ": in the desired state, nothing changed" : command + ": changed " + Count(n);
}

// The value from before a rolled-back change, where the rollback could not
// set it again (an absent setting); none where it could.
std::optional<Json> NotRestored(const StateReport& report, const Change& rolledBack) {
    for (const auto& made : report.changes)
        if (made.property == rolledBack.property && made.before != rolledBack.after) return made.before;
    return std::nullopt;
}

// A failed set that left the settings as they were says so: nothing was
// set before the failure, or everything was set back as it was, and the
// failed setter itself did nothing first (a removal of registrations that
// fails may have removed some, which the document does not show).
bool LeftAsItWas(const StateReport& report) {
    return !report.changed && report.rollbackFailures.empty() &&
           report.failure->outcome.values.value("removed", 0) == 0 &&
           std::none_of(report.rolledBack.begin(), report.rolledBack.end(),
                        [&](const Change& c) { return NotRestored(report, c).has_value(); });
}

void PrintFailureWords(const Request& r, const StateReport& report, std::ostream& err) {
    const PropertyFailure& failure = *report.failure;
    err << Prefix(r) << PointerOf(failure.property) << ": " << ExplainFailure(failure.outcome) << '\n';
    for (const auto& c : report.rolledBack) {
        err << Prefix(r) << "rolled back " << PointerOf(c.property) << " (" << Plain(c.before) << " -> "
            << Plain(c.after) << ")";
        if (const std::optional<Json> before = NotRestored(report, c))
            err << ": it was " << Plain(*before) << ", which cannot be restored";
        err << '\n';
    }
    for (const auto& f : report.rollbackFailures)
        err << Prefix(r) << "could not roll back " << PointerOf(f.property) << ": " << ExplainFailure(f.outcome) << '\n';
    if (r.action == Action::StateSet && !r.whatIf && LeftAsItWas(report))
        err << Prefix(r) << (report.rolledBack.empty() ? "unchanged" : "unchanged: every change was rolled back")
            << '\n';
}

void PrintWords(const Request& r, const StateReport& report, std::ostream& out, std::ostream& err) {
    if (report.failure) PrintFailureWords(r, report, err);
    if (report.failure && !ReportsWhatItRead(r)) return;
    if (r.action == Action::StateGet) {
        PrintSettings(*report.state, out);
    } else if (r.action == Action::StateExport) {
        PrintJson(ToDocument(*report.state), out);
    } else {
        out << Headline(r, report) << '\n';
        PrintChanges(r, report, out);
    }
}

// ---- one JSON object ----

Json ChangeList(const Changes& changes) {
    Json list = Json::array();
    // The values keep their JSON types, so a boolean stays true rather than "true" as in the words
    // form.
    for (const auto& c : changes) list.push_back({{"property", PointerOf(c.property)}, {"before", c.before}, {"after", c.after}});
    return list;
}

// The changes of test and set, each saying whether it depends on what no
// export reports, and where it does, what allows it.
Json ChangeListWithCondition(const StateReport& report) {
    Json list = ChangeList(report.changes);
    for (size_t i = 0; i < report.changes.size(); ++i) {
        const ElevationPermission* permission = PermissionOfChange(report, report.changes[i].property);
        list[i]["dependsOnPermission"] = permission != nullptr;
        if (permission != nullptr) list[i]["permission"] = ToJson(*permission);
    }
    return list;
}

Json FailureList(const std::vector<PropertyFailure>& failures) {
    Json list = Json::array();
    for (const auto& f : failures) {
        Json entry = {{"property", PointerOf(f.property)}};
        // Merges the status members into the entry beside property, rather than nesting them; a
        // member of the same name would be overwritten.
        entry.update(StatusJson(f.outcome));
        list.push_back(std::move(entry));
    }
    return list;
}

void PrintObject(const Request& r, const StateReport& report, std::ostream& out) {
    Json json = ResultObject(
        HeadOf(CommandName(r.action), ExitCodeOf(r, report), report.failure ? report.failure->outcome : Outcome{}));
    if (report.failure) {
        json["failedProperty"] = PointerOf(report.failure->property);
        json.update(FailureJson(report.failure->outcome));
    }
    json["changed"] = report.changed;
    if (r.action == Action::StateSet) json["whatIf"] = r.whatIf;
    if (Foreseen(r) && !report.failure) json["inDesiredState"] = InDesiredState(report);
    if (r.action == Action::StateTest || r.action == Action::StateSet) json["changes"] = ChangeListWithCondition(report);
    if (r.action == Action::StateSet && report.failure) {
        json["rolledBack"] = ChangeList(report.rolledBack);
        json["rollbackFailed"] = FailureList(report.rollbackFailures);
    }
    if (report.state) json["state"] = ToDocument(*report.state);
    PrintJson(json, out);
}

// ---- DSC's lines ----

// DSC shows a resource's what-if messages beside its predicted state.
Json WhatIfMessages(const StateReport& report) {
    Json messages = Json::array();
    for (const auto& c : report.changes)
        if (const ElevationPermission* permission = PermissionOfChange(report, c.property))
            messages.push_back(PointerOf(c.property) + ": " + Transition(c) + ", " + PermissionCaveat(*permission));
    return messages;
}

void PrintDsc(const Request& r, const StateReport& report, std::ostream& out, std::ostream& err) {
    if (report.failure) PrintFailureWords(r, report, err);
    if (report.failure && !ReportsWhatItRead(r)) return;
    // What-if prints the state that set would leave.
    Json state = ToDocument(r.whatIf ? Overlay(*report.state, report.changes) : *report.state);
    if (r.action == Action::StateTest) state[kInDesiredStateMember] = InDesiredState(report);
    if (r.whatIf) {
        const Json messages = WhatIfMessages(report);
        if (!messages.empty()) state[kMetadataMember][kWhatIfMember] = messages;
    }
    out << state.dump() << '\n';
    if (r.action == Action::StateTest || r.action == Action::StateSet) out << Json(MembersOf(report.changes)).dump() << '\n';
}

}  // namespace

int PrintStateReport(const Request& r, const StateReport& report, std::ostream& out, std::ostream& err) {
    if (r.dsc)
        PrintDsc(r, report, out, err);
    else if (r.json)
        PrintObject(r, report, out);
    else
        PrintWords(r, report, out, err);
    return ExitCodeOf(r, report);
}

int PrintDocumentProblems(const Request& r, const std::string& document, const std::vector<JsonProblem>& problems,
                          std::ostream& err) {
    // An empty pointer means that the problem concerns the document as a whole, such as one that
    // could not be read, so only its label precedes the message.
    for (const auto& p : problems)
        err << Prefix(r) << DocumentLabel(document) << ": " << (p.pointer.empty() ? "" : p.pointer + ": ") << p.message
            << '\n';
    return kExitUsage;
}

}  // namespace zktirnctl
