#include "state_output.h"

#include <algorithm>

#include "command_table.h"
#include "document_source.h"
#include "exit_codes.h"
#include "json_result.h"
#include "layout.h"

namespace zktirnctl {
namespace {

bool InDesiredState(const Request& r, const StateReport& report) {
    return r.action == Action::StateTest && !report.failure && report.changes.empty();
}

// A value as people read it: a level or switch without quotes.
std::string Plain(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

std::string Prefix(const Request& r) { return "zktirnctl: " + std::string(CommandName(r.action)) + ": "; }

// test and --what-if only foresee changes; set reports those it made.
bool Foreseen(const Request& r) { return r.action == Action::StateTest || r.whatIf; }

// What a foreseen change of a group's level cannot promise.
std::string PermissionCaveat(Property property) {
    return "only if the group's elevation permission allows it (in " + std::string(RowOf(property).permissionFile) +
           ", which no export reports)";
}

// get and export report what they could read, also when a property failed.
bool ReportsWhatItRead(const Request& r) { return r.action == Action::StateGet || r.action == Action::StateExport; }

// ---- words ----

std::string Count(size_t n) { return std::to_string(n) + (n == 1 ? " property" : " properties"); }

std::string Differ(size_t n) { return Count(n) + (n == 1 ? " differs" : " differ"); }

std::string Transition(const Change& c) { return Plain(c.before) + " -> " + Plain(c.after); }

void PrintChanges(const Request& r, const Changes& changes, std::ostream& out) {
    size_t width = 0;
    for (const auto& c : changes) width = std::max(width, PointerOf(c.property).size());
    for (const auto& c : changes) {
        out << "  " << Padded(PointerOf(c.property), width) << Transition(c);
        if (Foreseen(r) && DependsOnPermission(c.property)) out << "   " << PermissionCaveat(c.property);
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
    if (r.action == Action::StateTest)
        return n == 0 ? command + ": in the desired state"
                      : command + ": not in the desired state: " + Differ(n) + ", state set would change";
    if (r.whatIf) return n == 0 ? command + ": in the desired state, nothing to change"
                                : command + ": would change " + Count(n) + " (changed nothing)";
    return n == 0 ? command + ": in the desired state, nothing changed" : command + ": changed " + Count(n);
}

void PrintFailureWords(const Request& r, const StateReport& report, std::ostream& err) {
    const PropertyFailure& failure = *report.failure;
    err << Prefix(r) << PointerOf(failure.property) << ": " << ExplainFailure(failure.outcome) << '\n';
    for (const auto& c : report.rolledBack) {
        err << Prefix(r) << "rolled back " << PointerOf(c.property) << " (" << Plain(c.before) << " -> "
            << Plain(c.after) << ")";
        for (const auto& made : report.changes)
            if (made.property == c.property && made.before != c.after)
                err << ": it was " << Plain(made.before) << ", which cannot be restored";
        err << '\n';
    }
    for (const auto& f : report.rollbackFailures)
        err << Prefix(r) << "could not roll back " << PointerOf(f.property) << ": " << ExplainFailure(f.outcome) << '\n';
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
        PrintChanges(r, report.changes, out);
    }
}

// ---- one JSON object ----

Json ChangeList(const Changes& changes) {
    Json list = Json::array();
    for (const auto& c : changes) list.push_back({{"property", PointerOf(c.property)}, {"before", c.before}, {"after", c.after}});
    return list;
}

// The changes of test and set, each saying whether it depends on what no
// export reports.
Json ChangeListWithCondition(const Changes& changes) {
    Json list = ChangeList(changes);
    for (size_t i = 0; i < changes.size(); ++i) list[i]["dependsOnPermission"] = DependsOnPermission(changes[i].property);
    return list;
}

Json FailureList(const std::vector<PropertyFailure>& failures) {
    Json list = Json::array();
    for (const auto& f : failures) {
        Json entry = {{"property", PointerOf(f.property)}};
        entry.update(StatusJson(f.outcome));
        list.push_back(std::move(entry));
    }
    return list;
}

void PrintObject(const Request& r, const StateReport& report, std::ostream& out) {
    const int exitCode = report.failure ? kExitStatusFailure : kExitSuccess;
    Json json = ResultObject(HeadOf(CommandName(r.action), exitCode, report.failure ? report.failure->outcome : Outcome{}));
    if (report.failure) json["failedProperty"] = PointerOf(report.failure->property);
    json["changed"] = report.changed;
    if (r.action == Action::StateSet) json["whatIf"] = r.whatIf;
    if (r.action == Action::StateTest && !report.failure) json["inDesiredState"] = InDesiredState(r, report);
    if (r.action == Action::StateTest || r.action == Action::StateSet) json["changes"] = ChangeListWithCondition(report.changes);
    if (r.action == Action::StateSet && report.failure) {
        json["rolledBack"] = ChangeList(report.rolledBack);
        json["rollbackFailed"] = FailureList(report.rollbackFailures);
    }
    if (report.state) json["state"] = ToDocument(*report.state);
    PrintJson(json, out);
}

// ---- DSC's lines ----

// DSC shows a resource's what-if messages beside its predicted state.
Json WhatIfMessages(const Changes& changes) {
    Json messages = Json::array();
    for (const auto& c : changes)
        if (DependsOnPermission(c.property))
            messages.push_back(PointerOf(c.property) + ": " + Transition(c) + ", " + PermissionCaveat(c.property));
    return messages;
}

void PrintDsc(const Request& r, const StateReport& report, std::ostream& out, std::ostream& err) {
    if (report.failure) PrintFailureWords(r, report, err);
    if (report.failure && !ReportsWhatItRead(r)) return;
    // What-if prints the state that set would leave.
    Json state = ToDocument(r.whatIf ? Overlay(*report.state, report.changes) : *report.state);
    if (r.action == Action::StateTest) state[kInDesiredStateMember] = InDesiredState(r, report);
    if (r.whatIf) {
        const Json messages = WhatIfMessages(report.changes);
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
    return report.failure ? kExitStatusFailure : kExitSuccess;
}

int PrintDocumentProblems(const Request& r, const std::string& document, const std::vector<JsonProblem>& problems,
                          std::ostream& err) {
    for (const auto& p : problems)
        err << Prefix(r) << DocumentLabel(document) << ": " << (p.pointer.empty() ? "" : p.pointer + ": ") << p.message
            << '\n';
    return kExitUsage;
}

}  // namespace zktirnctl
