// One command line, parsed and checked: everything needed to call the
// library, and nothing read from the library yet.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace zktirnctl
