// A desired-state document checked as a whole before anything is called:
// every problem is named by its JSON pointer.
#pragma once

#include <string_view>
#include <vector>

#include "state_document.h"
#include "strict_json.h"

namespace zktirnctl {

struct DesiredState {
    Settings settings;                  // what the document asks for, in setter order
    std::vector<JsonProblem> problems;  // empty: the document is valid
};

DesiredState ValidateDesiredState(std::string_view text);

}  // namespace zktirnctl
