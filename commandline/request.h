// One command line, parsed and checked: everything needed to call the
// library, and nothing read from the library yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zktirnctl {

// Count is no command: it says how many there are, and so how many rows
// the command table must have (command_table.h). A new command goes before
// it.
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
    Count,
};
inline constexpr size_t kActionCount = static_cast<size_t>(Action::Count);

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

}  // namespace zktirnctl
