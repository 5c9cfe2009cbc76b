// Parsing with CLI11. Every argument is checked here, before the library is
// loaded, so that a bad command line calls nothing.
#include "command_line.h"

#include <CLI/CLI.hpp>

#include <sstream>
#include <utility>
#include <variant>
#include <vector>

#include "command_table.h"
#include "exit_codes.h"
#include "utf8_text.h"
#include "zktirn.h"

namespace zktirnctl {
namespace {

// What was wrong with a command line, in one sentence. CLI11 reports a
// missing command before a word it does not know, so the word is named here.
std::string UsageWhat(const CLI::App* app, const CLI::Error& e) {
    const std::vector<std::string> extra = app->remaining();
    if (!extra.empty() && dynamic_cast<const CLI::RequiredError*>(&e) != nullptr)
        return "unknown command '" + extra.front() + "'";
    // The words that were wrong are echoed in what: printable, so that an
    // argument cannot forge a line or colour the terminal.
    return Printable(e.what());
}

// A usage error: what was wrong, then the help of the command it concerns.
std::string UsageFailure(const CLI::App* app, const CLI::Error& e) {
    return "zktirnctl: " + UsageWhat(app, e) + "\n\n" + app->help();
}

// The subcommands the parser had reached, e.g. "group set".
std::string ReachedCommand(const CLI::App& app) {
    std::string command;
    for (const CLI::App* at = &app;;) {
        const std::vector<CLI::App*> reached = at->get_subcommands();
        if (reached.empty()) return command;
        at = reached.front();
        command += (command.empty() ? "" : " ") + at->get_name();
    }
}

// The parser with every command of the table wired to the request it
// fills; leaves maps each command's parser to its action.
struct Parser {
    CLI::App app{"Reports and changes the agent's SNMP registration, its SNMP set-requests switch and "
                 "its privilege levels through zktirn64.dll.",
                 "zktirnctl"};
    std::vector<std::pair<CLI::App*, Action>> leaves;
    std::vector<std::pair<const CommandGroup*, CLI::App*>> groups;

    explicit Parser(Request& request) {
        // Options start with '-' only: "/x" is a plain word.
        app.allow_windows_style_options(false);
        // --json may follow the command.
        app.fallthrough();
        app.require_subcommand(1);
        // "--create=no" would read as a refusal and act as the flag: refused.
        app.option_defaults()->disable_flag_override();
        app.failure_message(UsageFailure);
        app.set_version_flag("--version", ZKTIRN_VERSION_STRING);
        app.add_flag(kJsonFlag, request.json,
                     "Print one JSON object: command, exitCode, status, statusName, error, help, then the values");
        std::string dscCommands;
        for (const CommandRow& command : CommandRows()) {
            CLI::App* sub = ParentOf(command).add_subcommand(std::string(LastWord(command.words)),
                                                               std::string(command.description));
            if (command.arguments != nullptr) command.arguments(*sub, request);
            leaves.emplace_back(sub, command.action);
            if (std::holds_alternative<StateCommand>(command.carries))
                dscCommands += (dscCommands.empty() ? std::string(command.words) : ", " + std::string(LastWord(command.words)));
        }
        app.footer(std::string(kDscFlag) + " (" + dscCommands + "): " + kDscHelp + "\n\n" + ExitCodesHelp());
    }

    // One line an exit code, as the help's last paragraph.
    static std::string ExitCodesHelp() {
        std::string help = "Exit codes:";
        for (const ExitCodeRow& row : kExitCodes) help += "\n  " + std::to_string(row.code) + "  " + std::string(row.meaning);
        return help;
    }

    static std::string_view LastWord(std::string_view words) { return words.substr(words.rfind(' ') + 1); }

    // The app itself for a command of one word; else its group's parser,
    // made when its first command is added.
    CLI::App& ParentOf(const CommandRow& command) {
        const CommandGroup* group = GroupOf(command);
        if (group == nullptr) return app;
        for (const auto& [made, sub] : groups)
            if (made == group) return *sub;
        CLI::App* sub = app.add_subcommand(std::string(group->word), std::string(group->description));
        sub->require_subcommand(1);
        groups.emplace_back(group, sub);
        return *sub;
    }

    std::optional<Action> ParsedAction() const {
        for (const auto& [sub, action] : leaves)
            if (sub->parsed()) return action;
        return std::nullopt;
    }
};

// A request that parsed but asks for what cannot be: nothing is called.
std::optional<std::string> Contradiction(const Request& request) {
    // --dsc replaces --json's one object by DSC's lines.
    if (request.dsc && request.json) return "--dsc and --json exclude each other";
    return std::nullopt;
}

ParsedCommandLine Refused(std::string what, const CLI::App& app) {
    ParsedCommandLine result;
    result.exitCode = kExitUsage;
    result.command = ReachedCommand(app);
    result.err = "zktirnctl: " + what + "\n\n" + app.help();
    result.usageError = std::move(what);
    return result;
}

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
    Request request;
    Parser parser(request);
    ParsedCommandLine result;
    try {
        parser.app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        std::ostringstream out, err;
        // Help and --version end parsing with exit code 0; every real error is
        // a usage error, whatever number CLI11 gives it.
        const int code = parser.app.exit(e, out, err);
        result.exitCode = code == 0 ? kExitSuccess : kExitUsage;
        result.command = ReachedCommand(parser.app);
        if (code != 0) result.usageError = UsageWhat(&parser.app, e);
        result.out = out.str();
        result.err = err.str();
        return result;
    }
    const std::optional<Action> action = parser.ParsedAction();
    if (!action) return Refused("a command is required", parser.app);
    request.action = *action;
    if (std::optional<std::string> contradiction = Contradiction(request))
        return Refused(std::move(*contradiction), parser.app);
    result.command = CommandName(request.action);
    result.request = request;
    return result;
}

}  // namespace zktirnctl
