// The tool's commands: one row a command, and everything that is said about
// a command once, in its row: its words, its line of help, the arguments it
// takes, what it carries out and what it reads back. The parser, the help,
// the names in every result and the dispatch are built from the rows.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <variant>

#include "request.h"
#include "state_document.h"

namespace CLI {
class App;
}

namespace zktirnctl {

struct StateReport;

// --dsc belongs to the state commands alone, but the help names it where
// it names --json, being the other way to print for a program.
inline constexpr char kDscFlag[] = "--dsc";
inline constexpr char kDscHelp[] = "Print the compact JSON lines a DSC command resource prints";

// A command about one setting ("access set", "sets status"): its result is
// the setting's outcome.
struct SettingCommand {
    Outcome (*carryOut)(const Request& request, const Exports& exports);
    // The property it reports or changes: its row's label heads the result
    // in words.
    Property (*subject)(const Request& request);
    // A command that changes its subject reads it before and after, and
    // says whether it changed: in --json's "changed", and in words with
    // this after the value where it did not ("already registered");
    // empty: it only reads.
    std::string_view unchanged;
};

// status: every setting at a glance, each read by its own export.
struct OverviewCommand {};

// A command on the state document (state get, test, set, export).
struct StateCommand {
    StateReport (*carryOut)(const Request& request, const Settings& desired, const Exports& exports);
    // get and export only check a document, and DSC may send them none: an
    // empty input, or a closed one.
    bool documentOptional;
};

struct CommandRow {
    Action action;
    std::string_view words;        // as typed: "group set"
    std::string_view description;  // its line in the help
    // Adds its options and flags to its parser, each filling the request;
    // nullptr: it takes none.
    void (*arguments)(CLI::App& command, Request& request);
    std::variant<SettingCommand, OverviewCommand, StateCommand> carries;
};

// A first word that stands for several commands ("group"), and its help.
struct CommandGroup {
    std::string_view word;
    std::string_view description;
};

// Every command's row, in the order in which the help lists them.
const std::array<CommandRow, kActionCount>& CommandRows();
const CommandRow& CommandOf(Action action);
// The group of a command's first word; none for a command of one word.
const CommandGroup* GroupOf(const CommandRow& command);

// The command as typed, e.g. "snmp status".
std::string_view CommandName(Action action);

}  // namespace zktirnctl
