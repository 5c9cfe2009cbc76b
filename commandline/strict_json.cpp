#include "strict_json.h"

#include <set>

namespace zktirnctl {
namespace {

// Walks the text once, keeping the path to the value being read, and
// notes every key seen before in the same object.
class DuplicateKeys final : public nlohmann::json_sax<Json> {
public:
    std::vector<JsonProblem> problems;
    bool syntaxError = false;

    bool null() override { return Value(); }
    bool boolean(bool) override { return Value(); }
    bool number_integer(number_integer_t) override { return Value(); }
    bool number_unsigned(number_unsigned_t) override { return Value(); }
    bool number_float(number_float_t, const string_t&) override { return Value(); }
    bool string(string_t&) override { return Value(); }
    bool binary(binary_t&) override { return Value(); }

    bool start_object(std::size_t) override {
        Value();
        frames_.push_back(Frame{false, {}, 0, {}});
        return true;
    }
    bool key(string_t& key) override {
        Frame& object = frames_.back();
        object.token = key;
        if (!object.keys.insert(key).second)
            problems.push_back({Pointer().to_string(), "the key \"" + key + "\" appears more than once"});
        return true;
    }
    bool end_object() override { return End(); }
    bool start_array(std::size_t) override {
        Value();
        frames_.push_back(Frame{true, {}, 0, {}});
        return true;
    }
    bool end_array() override { return End(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) override {
        syntaxError = true;
        // what() starts with the library's own tag, "[json.exception.parse_error.101] ".
        const std::string what = e.what();
        const size_t tag = what.find("] ");
        problems.push_back({"", "not JSON: " + (tag == std::string::npos ? what : what.substr(tag + 2))});
        return false;
    }

private:
    struct Frame {
        bool array;
        std::string token;   // the current key of an object
        size_t next;         // the index the next element of an array gets
        std::set<std::string> keys;
    };

    // A value begins: in an array it is the next element.
    bool Value() {
        if (!frames_.empty() && frames_.back().array) frames_.back().token = std::to_string(frames_.back().next++);
        return true;
    }
    bool End() {
        frames_.pop_back();
        return true;
    }
    Json::json_pointer Pointer() const {
        Json::json_pointer pointer;
        for (const auto& frame : frames_) pointer /= frame.token;
        return pointer;
    }

    std::vector<Frame> frames_;
};

}  // namespace

StrictJson ParseStrictJson(std::string_view text) {
    StrictJson result;
    DuplicateKeys finder;
    Json::sax_parse(text, &finder);
    result.problems = std::move(finder.problems);
    if (!finder.syntaxError) result.value = Json::parse(text);
    return result;
}

}  // namespace zktirnctl
