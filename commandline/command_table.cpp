#include "command_table.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <string>

#include "levels.h"
#include "settings.h"
#include "state_command.h"

namespace zktirnctl {
namespace {

// ---- arguments ----

constexpr char kLevelHelp[] = "user, poweruser, admin, or 1, 3, 7";
constexpr char kGroupHelp[] = "1, 3 or 7";
constexpr char kDocumentHelp[] = "the desired-state document (JSON): a file, or - for standard input";
constexpr char kCreateHelp[] = "Create the setting if it does not exist yet";

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// LEVEL is a name in any letter case, or its number; it reaches the request
// as the number.
CLI::Validator LevelValidator() {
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

CLI::Validator GroupValidator() {
    return CLI::Validator(
        [](std::string& input) -> std::string {
            for (uint32_t group : kGroups)
                if (input == std::to_string(group)) return {};
            return "must be 1, 3 or 7, not '" + input + "'";
        },
        "");
}

void Create(CLI::App& c, Request& r) { c.add_flag("--create", r.create, kCreateHelp); }

void AbsentOk(CLI::App& c, Request& r) {
    c.add_flag("--absent-ok", r.absentOk, "Report a missing setting as disabled (with --json: absent), not as an error");
}

void Level(CLI::App& c, Request& r) {
    c.add_option("LEVEL", r.level, kLevelHelp)->required()->type_name("")->transform(LevelValidator());
}

void Group(CLI::App& c, Request& r) {
    c.add_option("GROUP", r.group, kGroupHelp)->required()->type_name("")->check(GroupValidator());
}

void GroupAndLevel(CLI::App& c, Request& r) {
    Group(c, r);
    Level(c, r);
}

void Dsc(CLI::App& c, Request& r) { c.add_flag(kDscFlag, r.dsc, kDscHelp); }

// get and export take DOC only to check it.
void CheckedDocument(CLI::App& c, Request& r) {
    Dsc(c, r);
    c.add_option("DOC", r.document, std::string(kDocumentHelp) + ", only checked")->type_name("");
}

void Document(CLI::App& c, Request& r) {
    Dsc(c, r);
    c.add_option("DOC", r.document, kDocumentHelp)->required()->type_name("");
}

void DocumentAndWhatIf(CLI::App& c, Request& r) {
    Document(c, r);
    c.add_flag("--what-if", r.whatIf, "Report what set would change, and change nothing");
}

// ---- what the setting commands are about ----

template <Property property>
Property About(const Request&) {
    return property;
}

Property TheGroupsLevel(const Request& r) { return GroupLevelRow(r.group).property; }

// What a command that changed nothing says after the value.
constexpr char kUnchanged[] = "unchanged";
constexpr char kOnlyReads[] = "";

// ---- the table ----

constexpr CommandGroup kGroupWords[] = {
    {"snmp", "The agent's registration with the Windows SNMP service"},
    {"sets", "Whether the agent accepts SNMP set-requests"},
    {"access", "The user access privilege level"},
    {"group", "The privilege levels of the user groups 1, 3 and 7"},
    {"state", "All the settings as one desired-state document (JSON)"},
};

constexpr std::array<CommandRow, kActionCount> kCommands = {{
    {Action::Status, "status", "Everything at a glance: registration, set-requests, access and group levels", nullptr,
     OverviewCommand{}},
    {Action::SnmpEnable, "snmp enable", "Register the agent", nullptr,
     SettingCommand{[](const Request&, const Exports& e) { return RegistrationOutcome(SetRegistration(e, true), true); },
                    About<Property::SnmpRegistered>, "already registered"}},
    {Action::SnmpDisable, "snmp disable", "Remove every registration of the agent", nullptr,
     SettingCommand{
         [](const Request&, const Exports& e) { return RegistrationOutcome(SetRegistration(e, false), false); },
         About<Property::SnmpRegistered>, "already not registered"}},
    {Action::SnmpStatus, "snmp status", "Report whether the agent is registered", nullptr,
     SettingCommand{[](const Request&, const Exports& e) { return RegistrationOutcome(ReadRegistration(e)); },
                    About<Property::SnmpRegistered>, kOnlyReads}},
    {Action::SetsEnable, "sets enable", "Enable set-requests", Create,
     SettingCommand{[](const Request& r, const Exports& e) {
                        return SetRequestsOutcome(SetSetRequests(e, true, r.create), AbsentSetting::Failure);
                    },
                    About<Property::SetRequests>, "already enabled"}},
    {Action::SetsDisable, "sets disable", "Disable set-requests", Create,
     SettingCommand{[](const Request& r, const Exports& e) {
                        return SetRequestsOutcome(SetSetRequests(e, false, r.create), AbsentSetting::Failure);
                    },
                    About<Property::SetRequests>, "already disabled"}},
    {Action::SetsStatus, "sets status", "Report the setting", AbsentOk,
     SettingCommand{[](const Request& r, const Exports& e) {
                        return SetRequestsOutcome(ReadSetRequests(e),
                                                  r.absentOk ? AbsentSetting::AsDisabled : AbsentSetting::Failure);
                    },
                    About<Property::SetRequests>, kOnlyReads}},
    {Action::AccessGet, "access get", "Report the user access level", nullptr,
     SettingCommand{[](const Request&, const Exports& e) { return AccessOutcome(ReadAccessLevel(e)); },
                    About<Property::UserAccessLevel>, kOnlyReads}},
    {Action::AccessSet, "access set", "Set the user access level", Level,
     SettingCommand{[](const Request& r, const Exports& e) { return AccessOutcome(SetAccessLevel(e, r.level)); },
                    About<Property::UserAccessLevel>, kUnchanged}},
    {Action::GroupGet, "group get", "Report a group's level", Group,
     SettingCommand{[](const Request& r, const Exports& e) { return GroupOutcome(r.group, ReadGroupLevel(e, r.group)); },
                    TheGroupsLevel, kOnlyReads}},
    {Action::GroupSet, "group set", "Set a group's level", GroupAndLevel,
     SettingCommand{[](const Request& r, const Exports& e) {
                        return GroupChangeOutcome(r.group, SetGroupLevel(e, r.group, r.level), e);
                    },
                    TheGroupsLevel, kUnchanged}},
    {Action::StateGet, "state get", "Print the current document", CheckedDocument, StateCommand{CurrentState, true}},
    {Action::StateTest, "state test",
     "Tell whether the settings are as DOC wants them (exit code 0) or which differ (exit code 5)", Document,
     StateCommand{TestState, false}},
    {Action::StateSet, "state set", "Change the settings that differ from DOC; undo them all if one fails",
     DocumentAndWhatIf, StateCommand{SetState, false}},
    {Action::StateExport, "state export", "Print the current document in the form that state set takes back",
     CheckedDocument, StateCommand{ExportedState, true}},
}};

constexpr std::string_view FirstWord(std::string_view words) { return words.substr(0, words.find(' ')); }

constexpr const CommandGroup* GroupOfWords(std::string_view words) {
    if (words.find(' ') == std::string_view::npos) return nullptr;
    for (const CommandGroup& group : kGroupWords)
        if (group.word == FirstWord(words)) return &group;
    return nullptr;
}

// Every enumerator has its row at its own index, and every command of two
// words a group for its first: a command added to the enum without a row,
// or under a first word without its help, does not compile.
constexpr bool EveryCommandHasItsRow() {
    for (size_t i = 0; i < kActionCount; ++i) {
        const CommandRow& row = kCommands[i];
        if (static_cast<size_t>(row.action) != i || row.words.empty() || row.description.empty()) return false;
        if (row.words.find(' ') != std::string_view::npos && GroupOfWords(row.words) == nullptr) return false;
    }
    return true;
}
static_assert(EveryCommandHasItsRow(), "each Action needs its row in kCommands, at its own index");

}  // namespace

const std::array<CommandRow, kActionCount>& CommandRows() { return kCommands; }

const CommandRow& CommandOf(Action action) { return kCommands[static_cast<size_t>(action)]; }

const CommandGroup* GroupOf(const CommandRow& command) { return GroupOfWords(command.words); }

std::string_view CommandName(Action action) { return CommandOf(action).words; }

}  // namespace zktirnctl
