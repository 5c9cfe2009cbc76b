#include "tool.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "command_line.h"
#include "command_table.h"
#include "commands.h"
#include "exit_codes.h"
#include "json_result.h"
#include "layout.h"
#include "library.h"
#include "request.h"
#include "state_command.h"
#include "utf8_text.h"

namespace zktirnctl {
namespace {

constexpr char kUsageHelp[] = "run zktirnctl --help, or zktirnctl COMMAND --help, for the commands and their arguments";
constexpr char kInternalErrorHelp[] =
    "the command may have been carried out in part: read the settings again (zktirnctl state get) before acting "
    "on them";

// What is known of a run before it is carried out, for the answer on any
// exit: whether it is to be JSON, and which command it was.
struct Invocation {
    bool json = false;
    std::optional<std::string> command;
};

// Read from the raw arguments before parsing, so that a command line the
// parser refuses, or one that is not even valid text, still gets its answer
// in the form asked for. Only the exact word counts: "－－json" is no flag.
template <typename Char>
bool AsksForJson(int argc, const Char* const* argv) {
    const std::string_view flag = kJsonFlag;
    for (int i = 1; i < argc; ++i) {
        const std::basic_string_view<Char> arg = argv[i];
        if (std::equal(arg.begin(), arg.end(), flag.begin(), flag.end(),
                       [](Char a, char f) { return a == static_cast<Char>(f); }))
            return true;
    }
    return false;
}

int PrintOutcome(const Request& request, const SettingCommand& command, const Outcome& outcome, std::ostream& out,
                 std::ostream& err) {
    const int exitCode = outcome.failed ? kExitStatusFailure : kExitSuccess;
    if (request.json) {
        Json own = outcome.values;
        own.update(FailureJson(outcome));
        PrintResult(HeadOf(CommandName(request.action), exitCode, outcome), own, out);
    } else {
        if (!outcome.text.empty()) out << LabelOf(command, request) << ": " << outcome.text << '\n';
        if (outcome.failed)
            err << "zktirnctl: " << CommandName(request.action) << ": " << ExplainFailure(outcome) << '\n';
    }
    return exitCode;
}

// status, statusName, help on failure, then the values: one setting of the
// overview.
Json ItemMembers(const Outcome& outcome) {
    Json json = StatusJson(outcome);
    json.update(outcome.values);
    return json;
}

const OverviewItem* FirstFailure(const std::vector<OverviewItem>& items) {
    for (const auto& item : items)
        if (item.outcome.failed) return &item;
    return nullptr;
}

// The overview's own status is its first failure's, or success; its error
// names the setting that failed. A group's level is an item of an array,
// which says its group first.
void PrintOverviewJson(const std::vector<OverviewItem>& items, int exitCode, std::ostream& out) {
    const OverviewItem* failure = FirstFailure(items);
    Json own = Json::object();
    for (const auto& item : items) {
        Json members = ItemMembers(item.outcome);
        Json& member = own[std::string(item.row->overviewKey)];
        if (item.row->group) {
            Json group = {{"group", *item.row->group}};
            group.update(members);
            member.push_back(std::move(group));
        } else {
            member = std::move(members);
        }
    }
    ResultHead head = HeadOf(CommandName(Action::Status), exitCode, failure != nullptr ? failure->outcome : Outcome{});
    if (head.error) head.error = std::string(failure->row->label) + ": " + *head.error;
    PrintResult(head, own, out);
}

void PrintOverviewText(const std::vector<OverviewItem>& items, std::ostream& out) {
    size_t width = 0;
    for (const auto& item : items) width = std::max(width, item.row->label.size());
    for (const auto& item : items) {
        out << Padded(std::string(item.row->label), width);
        out << (item.outcome.failed ? "can't tell: " + ExplainFailure(item.outcome) : item.outcome.text) << '\n';
    }
}

int PrintOverview(const Request& request, const std::vector<OverviewItem>& items, std::ostream& out) {
    const int exitCode = FirstFailure(items) != nullptr ? kExitStatusFailure : kExitSuccess;
    if (request.json)
        PrintOverviewJson(items, exitCode, out);
    else
        PrintOverviewText(items, out);
    return exitCode;
}

int PrintLoadFailure(const Request& request, const LoadFailure& failure, std::ostream& out, std::ostream& err) {
    if (request.json) {
        PrintResult(StatuslessHead(std::string(CommandName(request.action)), kExitLoadFailure, failure.error, failure.help),
                    {{"missing", failure.missing}}, out);
    } else {
        err << "zktirnctl: " << failure.error << "\nzktirnctl: " << failure.help << '\n';
    }
    return kExitLoadFailure;
}

int RunParsed(const Request& request, std::ostream& out, std::ostream& err) {
    const CommandRow& command = CommandOf(request.action);
    const StateCommand* state = std::get_if<StateCommand>(&command.carries);
    StateInput stateInput;
    if (state != nullptr)
        if (const std::optional<int> unusable = PrepareStateInput(request, *state, stateInput, out, err))
            return *unusable;
    const Library library = Library::LoadBesideProgram();
    if (!library) return PrintLoadFailure(request, library.failure(), out, err);
    if (state != nullptr) return RunState(request, *state, stateInput, library.exports(), out, err);
    if (const SettingCommand* setting = std::get_if<SettingCommand>(&command.carries))
        return PrintOutcome(request, *setting, Carry(*setting, request, library.exports()), out, err);
    return PrintOverview(request, Overview(library.exports()), out);
}

// A command line that is no request: help and the version (exit 0), or a
// usage error (exit 2) that named what was wrong.
int PrintUnparsed(const Invocation& invocation, const ParsedCommandLine& parsed, std::ostream& out,
                  std::ostream& err) {
    if (!invocation.json) {
        out << parsed.out;
        err << parsed.err;
        return parsed.exitCode;
    }
    if (parsed.exitCode == kExitSuccess)
        PrintResult(StatuslessHead(invocation.command, parsed.exitCode), {{"text", parsed.out}}, out);
    else
        PrintResult(StatuslessHead(invocation.command, parsed.exitCode, parsed.usageError, kUsageHelp), Json::object(),
                    out);
    return parsed.exitCode;
}

int RunUtf8(Invocation& invocation, int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
    if (!parsed.command.empty()) invocation.command = parsed.command;
    if (!parsed.request) return PrintUnparsed(invocation, parsed, out, err);
    return RunParsed(*parsed.request, out, err);
}

int RunDecoded(Invocation& invocation, int argc, const wchar_t* const* argv, std::ostream& out, std::ostream& err) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        std::optional<std::string> arg = Utf8FromWide(argv[i]);
        if (!arg) {
            ParsedCommandLine refused;
            refused.exitCode = kExitUsage;
            refused.usageError = "argument " + std::to_string(i) + " is not valid Unicode text";
            refused.err = "zktirnctl: " + refused.usageError + "\nRun with --help for more information.\n";
            return PrintUnparsed(invocation, refused, out, err);
        }
        args.push_back(std::move(*arg));
    }
    std::vector<const char*> pointers;
    pointers.reserve(args.size());
    for (const auto& arg : args) pointers.push_back(arg.c_str());
    return RunUtf8(invocation, argc, pointers.data(), out, err);
}

void PrintInternalError(const Invocation& invocation, const std::string& what, std::ostream& out,
                        std::ostream& err) {
    const std::string error = what.empty() ? "internal error" : "internal error: " + what;
    if (!invocation.json) {
        err << "zktirnctl: " << error << '\n';
        return;
    }
    PrintResult(StatuslessHead(invocation.command, kExitInternalError, error, kInternalErrorHelp), Json::object(), out);
}

// Carries out body; an exception that reaches here is a fault of the tool
// and gets the internal-error code, never the code of a library status.
// Standard output is held back until body returns, so that a fault cannot
// leave half a result in front of the answer that says so.
template <typename Body>
int Guarded(const Invocation& invocation, std::ostream& out, std::ostream& err, Body&& body) {
    std::string what;
    try {
        std::ostringstream held;
        const int exitCode = body(held);
        out << held.view();
        return exitCode;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    try {
        PrintInternalError(invocation, what, out, err);
    } catch (...) {
        err << "zktirnctl: internal error\n";
    }
    return kExitInternalError;
}

}  // namespace

int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    Invocation invocation{AsksForJson(argc, argv), std::nullopt};
    return Guarded(invocation, out, err, [&](std::ostream& held) { return RunUtf8(invocation, argc, argv, held, err); });
}

int RunWide(int argc, const wchar_t* const* argv, std::ostream& out, std::ostream& err) {
    Invocation invocation{AsksForJson(argc, argv), std::nullopt};
    return Guarded(invocation, out, err,
                   [&](std::ostream& held) { return RunDecoded(invocation, argc, argv, held, err); });
}

}  // namespace zktirnctl
