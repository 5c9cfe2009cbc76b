// Parsing with CLI11. Every argument is checked here, before the library is
// loaded, so that a bad command line calls nothing.
#include "command_line.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <sstream>
#include <utility>
#include <vector>

#include "exit_codes.h"
#include "levels.h"
#include "utf8_text.h"
#include "zktirn.h"

namespace zktirnctl {
namespace {

struct CommandRow {
    Action action;
    std::string_view name;
};

constexpr CommandRow kCommands[] = {
    {Action::Status, "status"},           {Action::SnmpEnable, "snmp enable"},
    {Action::SnmpDisable, "snmp disable"}, {Action::SnmpStatus, "snmp status"},
    {Action::SetsEnable, "sets enable"},   {Action::SetsDisable, "sets disable"},
    {Action::SetsStatus, "sets status"},   {Action::AccessGet, "access get"},
    {Action::AccessSet, "access set"},     {Action::GroupGet, "group get"},
    {Action::GroupSet, "group set"},       {Action::StateGet, "state get"},
    {Action::StateTest, "state test"},     {Action::StateSet, "state set"},
    {Action::StateExport, "state export"},
};

constexpr char kLevelHelp[] = "user, poweruser, admin, or 1, 3, 7";
constexpr char kGroupHelp[] = "1, 3 or 7";
constexpr char kDocumentHelp[] = "the desired-state document (JSON): a file, or - for standard input";
constexpr char kDscFlag[] = "--dsc";
constexpr char kDscHelp[] = "Print the compact JSON lines a DSC command resource prints";

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// LEVEL is a name in any letter case, or its number; it reaches the request
// as the number.
CLI::Validator LevelArgument() {
    return CLI::Validator(
        [](std::string& input) -> std::string {
            for (const auto& row : kLevelNames) {
                if (Lower(input) == row.name || input == std::to_string(row.level)) {
                    input = std::to_string(row.level);
                    return {};
                }
            }
            return "must be user, poweruser, admin, 1, 3 or 7, not '" + input + "'";
        },
        "");
}

CLI::Validator GroupArgument() {
    return CLI::Validator(
        [](std::string& input) -> std::string {
            for (uint32_t group : kGroups)
                if (input == std::to_string(group)) return {};
            return "must be 1, 3 or 7, not '" + input + "'";
        },
        "");
}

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

// The parser with every command wired to the request it fills; leaves maps
// each leaf command to its action.
struct Parser {
    CLI::App app{"Reports and changes the agent's SNMP registration, its SNMP set-requests switch and "
                 "its privilege levels through zktirn64.dll.",
                 "zktirnctl"};
    std::vector<std::pair<CLI::App*, Action>> leaves;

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

        Leaf(app, "status", "Everything at a glance: registration, set-requests, access and group levels",
             Action::Status);

        CLI::App* snmp = Group("snmp", "The agent's registration with the Windows SNMP service");
        Leaf(*snmp, "enable", "Register the agent", Action::SnmpEnable);
        Leaf(*snmp, "disable", "Remove every registration of the agent", Action::SnmpDisable);
        Leaf(*snmp, "status", "Report whether the agent is registered", Action::SnmpStatus);

        CLI::App* sets = Group("sets", "Whether the agent accepts SNMP set-requests");
        Leaf(*sets, "enable", "Enable set-requests", Action::SetsEnable)
            ->add_flag("--create", request.create, "Create the setting if it does not exist yet");
        Leaf(*sets, "disable", "Disable set-requests", Action::SetsDisable)
            ->add_flag("--create", request.create, "Create the setting if it does not exist yet");
        Leaf(*sets, "status", "Report the setting", Action::SetsStatus)
            ->add_flag("--absent-ok", request.absentOk, "Report a missing setting as disabled (with --json: absent), not as an error");

        CLI::App* access = Group("access", "The user access privilege level");
        Leaf(*access, "get", "Report the user access level", Action::AccessGet);
        Leaf(*access, "set", "Set the user access level", Action::AccessSet)
            ->add_option("LEVEL", request.level, kLevelHelp)
            ->required()
            ->type_name("")
            ->transform(LevelArgument());

        CLI::App* group = Group("group", "The privilege levels of the user groups 1, 3 and 7");
        Leaf(*group, "get", "Report a group's level", Action::GroupGet)
            ->add_option("GROUP", request.group, kGroupHelp)
            ->required()
            ->type_name("")
            ->check(GroupArgument());
        CLI::App* groupSet = Leaf(*group, "set", "Set a group's level", Action::GroupSet);
        groupSet->add_option("GROUP", request.group, kGroupHelp)->required()->type_name("")->check(GroupArgument());
        groupSet->add_option("LEVEL", request.level, kLevelHelp)
            ->required()
            ->type_name("")
            ->transform(LevelArgument());

        CLI::App* state = Group("state", "All the settings as one desired-state document (JSON)");
        StateLeaf(*state, "get", "Print the current document", Action::StateGet, request)
            ->add_option("DOC", request.document, std::string(kDocumentHelp) + ", only checked")
            ->type_name("");
        StateLeaf(*state, "test", "Tell whether the settings are as DOC wants them, and which differ",
                  Action::StateTest, request)
            ->add_option("DOC", request.document, kDocumentHelp)
            ->required()
            ->type_name("");
        CLI::App* stateSet = StateLeaf(*state, "set", "Change the settings that differ from DOC; undo them all if one fails",
                                       Action::StateSet, request);
        stateSet->add_option("DOC", request.document, kDocumentHelp)->required()->type_name("");
        stateSet->add_flag("--what-if", request.whatIf, "Report what set would change, and change nothing");
        StateLeaf(*state, "export", "Print the current document in the form that state set takes back",
                  Action::StateExport, request)
            ->add_option("DOC", request.document, std::string(kDocumentHelp) + ", only checked")
            ->type_name("");
        // --dsc belongs to the state commands alone, but is named where
        // --json is, being the other way to print for a program.
        app.footer(std::string(kDscFlag) + " (state get, test, set, export): " + kDscHelp);
    }

    CLI::App* StateLeaf(CLI::App& parent, const char* name, const char* description, Action action,
                        Request& request) {
        CLI::App* sub = Leaf(parent, name, description, action);
        sub->add_flag(kDscFlag, request.dsc, kDscHelp);
        return sub;
    }

    CLI::App* Group(const char* name, const char* description) {
        CLI::App* sub = app.add_subcommand(name, description);
        sub->require_subcommand(1);
        return sub;
    }

    CLI::App* Leaf(CLI::App& parent, const char* name, const char* description, Action action) {
        CLI::App* sub = parent.add_subcommand(name, description);
        leaves.emplace_back(sub, action);
        return sub;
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

std::string_view CommandName(Action action) {
    for (const auto& row : kCommands)
        if (row.action == action) return row.name;
    return "";
}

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
