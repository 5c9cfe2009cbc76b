// zktirnctl state get | test | set | export: the settings as one document.
#pragma once

#include <optional>
#include <ostream>

#include "library.h"
#include "request.h"
#include "state_document.h"

namespace zktirnctl {

bool IsStateCommand(Action action);

// The settings DOC asks for, read and checked before the library is loaded:
// a document that cannot be used calls nothing.
struct StateInput {
    Settings desired;
};

// Fills input from DOC. Returns the exit code where DOC is unusable, having
// printed why; nothing where the command may go on.
std::optional<int> PrepareStateInput(const Request& request, StateInput& input, std::ostream& out, std::ostream& err);

// Returns the exit code.
int RunState(const Request& request, const StateInput& input, const Exports& exports, std::ostream& out,
             std::ostream& err);

}  // namespace zktirnctl
