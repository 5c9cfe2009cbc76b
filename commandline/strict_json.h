// JSON text parsed strictly: a key that appears twice in one object is an
// error, not a silent "the last one wins".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"

namespace zktirnctl {

// A problem with a document, at a JSON pointer ("" is the whole document).
struct JsonProblem {
    std::string pointer;
    std::string message;
};

struct StrictJson {
    std::optional<Json> value;          // none when the text is no JSON at all
    std::vector<JsonProblem> problems;  // every duplicate key, or the syntax error
};

StrictJson ParseStrictJson(std::string_view text);

}  // namespace zktirnctl
