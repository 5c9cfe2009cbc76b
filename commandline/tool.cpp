#include "tool.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "exit_codes.h"
#include "layout.h"
#include "library.h"
#include "request.h"
#include "state_command.h"
#include "utf8_text.h"

namespace zktirnctl {
namespace {

// group (where there is one), status, statusName, help on failure, then
// the values.
Json StatusMembers(const Outcome& outcome) {
    Json json = Json::object();
    if (outcome.values.contains("group")) json["group"] = outcome.values["group"];
    json.update(StatusJson(outcome));
    json.update(outcome.values);
    return json;
}

int PrintOutcome(const Request& request, const Outcome& outcome, std::ostream& out, std::ostream& err) {
    if (request.json) {
        Json json = Json::object();
        json["command"] = CommandName(request.action);
        json.update(StatusMembers(outcome));
        PrintJson(json, out);
    } else {
        if (!outcome.text.empty()) out << LabelOf(request) << ": " << outcome.text << '\n';
        if (outcome.failed)
            err << "zktirnctl: " << CommandName(request.action) << ": " << ExplainFailure(outcome) << '\n';
    }
    return outcome.failed ? kExitStatusFailure : kExitSuccess;
}

const Outcome* FirstFailure(const std::vector<OverviewItem>& items) {
    for (const auto& item : items)
        if (item.outcome.failed) return &item.outcome;
    return nullptr;
}

void PrintOverviewJson(const std::vector<OverviewItem>& items, std::ostream& out) {
    const Outcome* failure = FirstFailure(items);
    Json json = Json::object();
    json["command"] = CommandName(Action::Status);
    json["status"] = failure != nullptr ? failure->status : ZKTIRN_STATUS_SUCCESS;
    json["statusName"] = failure != nullptr ? DescribeStatus(failure->status, failure->area).name
                                            : DescribeStatus(ZKTIRN_STATUS_SUCCESS, Area::Registration).name;
    Json groups = Json::array();
    for (const auto& item : items) {
        if (item.key == "group")
            groups.push_back(StatusMembers(item.outcome));
        else
            json[item.key] = StatusMembers(item.outcome);
    }
    json["groups"] = std::move(groups);
    PrintJson(json, out);
}

void PrintOverviewText(const std::vector<OverviewItem>& items, std::ostream& out) {
    size_t width = 0;
    for (const auto& item : items) width = std::max(width, item.label.size());
    for (const auto& item : items) {
        out << Padded(item.label, width);
        out << (item.outcome.failed ? "can't tell: " + ExplainFailure(item.outcome) : item.outcome.text) << '\n';
    }
}

int PrintOverview(const Request& request, const std::vector<OverviewItem>& items, std::ostream& out) {
    if (request.json)
        PrintOverviewJson(items, out);
    else
        PrintOverviewText(items, out);
    return FirstFailure(items) != nullptr ? kExitStatusFailure : kExitSuccess;
}

int PrintLoadFailure(const Request& request, const std::string& error, std::ostream& out, std::ostream& err) {
    if (request.json) {
        Json json = Json::object();
        json["command"] = CommandName(request.action);
        json["error"] = error;
        PrintJson(json, out);
    } else {
        err << "zktirnctl: " << error << '\n';
    }
    return kExitLoadFailure;
}

int RunParsed(const Request& request, std::ostream& out, std::ostream& err) {
    StateInput stateInput;
    if (IsStateCommand(request.action))
        if (const std::optional<int> unusable = PrepareStateInput(request, stateInput, err)) return *unusable;
    const Library library = Library::LoadBesideProgram();
    if (!library) return PrintLoadFailure(request, library.error(), out, err);
    if (request.action == Action::Status) return PrintOverview(request, Overview(library.exports()), out);
    if (IsStateCommand(request.action)) return RunState(request, stateInput, library.exports(), out, err);
    return PrintOutcome(request, Carry(request, library.exports()), out, err);
}

// Carries out body; an exception that reaches here is a fault of the tool
// and gets the internal-error code, never the code of a library status.
template <typename Body>
int ExitCodeOf(std::ostream& err, Body&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        err << "zktirnctl: internal error: " << e.what() << '\n';
    } catch (...) {
        err << "zktirnctl: internal error\n";
    }
    return kExitInternalError;
}

int RunUtf8(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
    if (!parsed.request) {
        out << parsed.out;
        err << parsed.err;
        return parsed.exitCode;
    }
    return RunParsed(*parsed.request, out, err);
}

int RunDecoded(int argc, const wchar_t* const* argv, std::ostream& out, std::ostream& err) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        std::optional<std::string> arg = Utf8FromWide(argv[i]);
        if (!arg) {
            err << "zktirnctl: argument " << i << " is not valid Unicode text\n"
                << "Run with --help for more information.\n";
            return kExitUsage;
        }
        args.push_back(std::move(*arg));
    }
    std::vector<const char*> pointers;
    for (const auto& arg : args) pointers.push_back(arg.c_str());
    return RunUtf8(argc, pointers.data(), out, err);
}

}  // namespace

int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    return ExitCodeOf(err, [&] { return RunUtf8(argc, argv, out, err); });
}

int RunWide(int argc, const wchar_t* const* argv, std::ostream& out, std::ostream& err) {
    return ExitCodeOf(err, [&] { return RunDecoded(argc, argv, out, err); });
}

}  // namespace zktirnctl
