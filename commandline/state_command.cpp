#include "state_command.h"

#include <algorithm>

#include "document_source.h"
#include "exit_codes.h"
#include "json_result.h"
#include "state_validation.h"

namespace zktirnctl {
namespace {

bool Blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

StateReport Failed(PropertyFailure failure) {
    StateReport report;
    report.failure = std::move(failure);
    return report;
}

// The properties the document names must be read; the others only complete
// the state reported, and one of them that cannot be read is left out of it
// (a document without snmpRegistered works without the SNMP service).
StateReport Test(const Settings& desired, const Exports& e) {
    StateReading wanted = ReadProperties(PropertiesOf(desired), e);
    if (wanted.failure) return Failed(std::move(*wanted.failure));
    StateReport report;
    report.changes = Differences(desired, wanted.settings);
    for (const Change& change : report.changes)
        if (DependsOnPermission(change.property))
            report.permissions.push_back(PermissionOf(*RowOf(change.property).group, e));
    report.state = ReadWhatCanBeRead(wanted.settings, e).settings;
    return report;
}

// After a failure the settings are read again, so that the result shows
// what the rollback achieved rather than what it meant to.
void AfterFailure(StateReport& report, const Settings& before, SetResult result, const Exports& e) {
    report.failure = std::move(result.failure);
    report.changes = std::move(result.made);
    report.rolledBack = std::move(result.rolledBack);
    report.rollbackFailures = std::move(result.rollbackFailures);
    StateReading after = ReadWhatCanBeRead({}, e);
    // What could not be read again may have stayed changed.
    report.changed = !Differences(after.settings, before).empty() || (after.failure && !report.changes.empty());
    report.state = std::move(after.settings);
}

StateReport Set(const Settings& desired, bool whatIf, const Exports& e) {
    StateReport report = Test(desired, e);
    if (report.failure) return report;
    report.changed = !report.changes.empty();
    if (whatIf || report.changes.empty()) return report;
    const Settings before = *report.state;
    SetResult result = ApplyChanges(report.changes, e);
    if (result.failure)
        AfterFailure(report, before, std::move(result), e);
    else
        report.state = Overlay(before, report.changes);
    return report;
}

// An unusable document with --json: the first problem as the error, every
// problem by its pointer in "problems".
int PrintUnusableDocument(const Request& request, const std::vector<JsonProblem>& problems, std::ostream& out) {
    const JsonProblem& first = problems.front();
    const ResultHead head = StatuslessHead(
        std::string(CommandName(request.action)), kExitUsage,
        DocumentLabel(request.document) + ": " + (first.pointer.empty() ? "" : first.pointer + ": ") + first.message,
        "correct the document: problems names each problem by its JSON pointer; nothing was called");
    Json list = Json::array();
    for (const auto& p : problems) list.push_back({{"pointer", p.pointer}, {"message", p.message}});
    PrintResult(head, {{"problems", std::move(list)}}, out);
    return kExitUsage;
}

std::optional<int> Unusable(const Request& request, const std::vector<JsonProblem>& problems, std::ostream& out,
                            std::ostream& err) {
    if (request.json) return PrintUnusableDocument(request, problems, out);
    return PrintDocumentProblems(request, request.document, problems, err);
}

}  // namespace

// An inventory wants every fact it can get: a property that cannot be read
// fails the command, and the others are still reported.
StateReport CurrentState(const Request&, const Settings&, const Exports& e) {
    StateReading now = ReadWhatCanBeRead({}, e);
    StateReport report;
    report.failure = std::move(now.failure);
    report.state = std::move(now.settings);
    return report;
}

// export prints a document that state set takes back: set cannot ask for
// a value that is only reported (an absent setting), so export leaves it
// out, and set leaves it as it is.
StateReport ExportedState(const Request& request, const Settings& desired, const Exports& e) {
    StateReport report = CurrentState(request, desired, e);
    std::erase_if(*report.state, [](const Setting& setting) {
        const PropertyRow& row = RowOf(setting.property);
        return !row.onlyReported.empty() && setting.value == row.onlyReported;
    });
    return report;
}

StateReport TestState(const Request&, const Settings& desired, const Exports& e) { return Test(desired, e); }

StateReport SetState(const Request& request, const Settings& desired, const Exports& e) {
    return Set(desired, request.whatIf, e);
}

std::optional<int> PrepareStateInput(const Request& request, const StateCommand& command, StateInput& input,
                                     std::ostream& out, std::ostream& err) {
    if (request.document.empty()) return std::nullopt;
    const DocumentText text = ReadDocument(request.document);
    if (command.documentOptional && (text.noInput || (text.bytes && Blank(*text.bytes)))) return std::nullopt;
    if (!text.bytes) return Unusable(request, {{"", text.error}}, out, err);
    DesiredState desired = ValidateDesiredState(*text.bytes);
    if (!desired.problems.empty()) return Unusable(request, desired.problems, out, err);
    input.desired = std::move(desired.settings);
    return std::nullopt;
}

int RunState(const Request& request, const StateCommand& command, const StateInput& input, const Exports& e,
             std::ostream& out, std::ostream& err) {
    return PrintStateReport(request, command.carryOut(request, input.desired, e), out, err);
}

}  // namespace zktirnctl
