// One command line, parsed and checked: everything needed to call the
// library, and nothing read from the library yet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zktirnctl {

enum class Action {
    Status,
    SnmpEnable,
    SnmpDisable,
    SnmpStatus,
    SetsEnable,
    SetsDisable,
    SetsStatus,
    AccessGet,
    AccessSet,
    GroupGet,
    GroupSet,
    StateGet,
    StateTest,
    StateSet,
    StateExport,
};

struct Request {
    Action action = Action::Status;
    bool json = false;
    bool create = false;    // sets enable | disable --create
    bool absentOk = false;  // sets status --absent-ok
    uint32_t group = 0;     // group get | set
    uint32_t level = 0;     // access set, group set
    std::string document;   // state ...: DOC, a file path or "-" for standard input; empty: none given
    bool whatIf = false;    // state set --what-if
    bool dsc = false;       // state ... --dsc
};

inline constexpr char kJsonFlag[] = "--json";

// The command as typed, e.g. "snmp status".
std::string_view CommandName(Action action);

// What parsing gives: a request to carry out, or text to print and an exit
// code (help, version, or a usage error).
struct ParsedCommandLine {
    std::optional<Request> request;
    int exitCode = 0;
    // The subcommands read before parsing stopped ("group set"); empty: none.
    std::string command;
    // A usage error in one sentence, for --json; empty for help and version.
    std::string usageError;
    std::string out;
    std::string err;
};

// args[0] is the program's name. Never touches the library.
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

}  // namespace zktirnctl
