// JSON text parsed strictly: a key that appears twice in one object is an
// error, not a silent "the last one wins". What the parse costs, and what
// its messages say, is bounded by the text's size, whatever the text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"

namespace zktirnctl {

// A problem with a document, at a JSON pointer ("" is the whole document).
// Both are ready to print: what came from the document is escaped and cut.
struct JsonProblem {
    std::string pointer;
    std::string message;
};

// The problems of one document, of which only the first few are kept: a
// hostile document can hold a problem every few bytes, and naming each costs
// up to the length of its pointer.
class JsonProblems {
public:
    static constexpr size_t kKept = 10;

    // make() builds the problem; it is called only while there is room, so
    // that the rest cost a count.
    template <typename Make>
    void Add(Make&& make) {
        if (kept_.size() < kKept)
            kept_.push_back(make());
        else
            ++more_;
    }
    bool empty() const { return kept_.empty(); }

    // The problems kept and, when there were more, a last one that says how
    // many.
    std::vector<JsonProblem> List() &&;

private:
    std::vector<JsonProblem> kept_;
    size_t more_ = 0;
};

struct StrictJson {
    std::optional<Json> value;  // none when the text is no usable JSON
    JsonProblems problems;      // every duplicate key, the syntax error, too deep a nesting
};

StrictJson ParseStrictJson(std::string_view text);

// For messages: a value as its JSON, a pointer as its text, escaped and
// shortened.
std::string Shown(const Json& value);
std::string Shown(const Json::json_pointer& pointer);

}  // namespace zktirnctl
