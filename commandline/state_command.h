// zktirnctl state get | test | set | export: the settings as one document.
#pragma once

#include <optional>
#include <ostream>

#include "command_table.h"
#include "library.h"
#include "request.h"
#include "state_document.h"
#include "state_output.h"

namespace zktirnctl {

// The settings DOC asks for, read and checked before the library is loaded:
// a document that cannot be used calls nothing.
struct StateInput {
    Settings desired;
};

// Fills input from DOC. Returns the exit code where DOC is unusable, having
// printed why; nothing where the command may go on.
std::optional<int> PrepareStateInput(const Request& request, const StateCommand& command, StateInput& input,
                                     std::ostream& out, std::ostream& err);

// Returns the exit code.
int RunState(const Request& request, const StateCommand& command, const StateInput& input, const Exports& exports,
             std::ostream& out, std::ostream& err);

// What each state command carries out; desired is what DOC asks for.
// get: every property, also past one that cannot be read.
StateReport CurrentState(const Request& request, const Settings& desired, const Exports& exports);
// export: what get reports, in the form that state set takes back.
StateReport ExportedState(const Request& request, const Settings& desired, const Exports& exports);
// test: what set would change.
StateReport TestState(const Request& request, const Settings& desired, const Exports& exports);
// set: the changes made (with --what-if, foreseen), undone together when
// one fails.
StateReport SetState(const Request& request, const Settings& desired, const Exports& exports);

}  // namespace zktirnctl
