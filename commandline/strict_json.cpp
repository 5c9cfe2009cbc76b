#include "strict_json.h"

#include <map>

#include "utf8_text.h"

namespace zktirnctl {
namespace {

// How much of a value, a pointer or the parser's own message a message
// shows: enough to recognise it, and a bound on what one problem prints.
constexpr size_t kShownValueBytes = 40;
constexpr size_t kShownPointerBytes = 120;
constexpr size_t kShownParserBytes = 160;

// The parser's message without its own tag ("[json.exception.parse_error.101] ").
// A failed token is echoed in it ("last read: '...'") as it was read, at any
// length: that echo is shortened to its end, where the byte that failed it
// is, and what follows it (what was expected) is kept.
std::string ParserMessage(const std::string& what, const std::string& lastRead) {
    const size_t tag = what.find("] ");
    const std::string message = tag == std::string::npos ? what : what.substr(tag + 2);
    const std::string echo = "last read: '" + lastRead + "'";
    const size_t at = message.find(echo);
    if (at == std::string::npos) return Printable(message, kShownParserBytes);
    return Printable(message.substr(0, at), kShownParserBytes) + "last read: '" +
           PrintableEnd(lastRead, kShownValueBytes) + "'" +
           Printable(message.substr(at + echo.size()), kShownParserBytes);
}

// The documents read here nest two levels deep. The bound keeps every walk
// of a parsed value (dump, comparison) far from the end of the stack.
constexpr size_t kMaxDepth = 64;

// Builds the value as it reads the text, once: a key is looked up in an
// index of its object's keys, since the ordered object itself finds keys by
// a linear search, which makes an object of many keys quadratic.
class StrictReader final : public nlohmann::json_sax<Json> {
public:
    explicit StrictReader(JsonProblems& problems) : problems_(problems) {}

    Json root;
    bool usable = true;  // false: a syntax error, or nested too deep

    bool null() override { return Value(nullptr); }
    bool boolean(bool value) override { return Value(value); }
    bool number_integer(number_integer_t value) override { return Value(value); }
    bool number_unsigned(number_unsigned_t value) override { return Value(value); }
    bool number_float(number_float_t value, const string_t&) override { return Value(value); }
    bool string(string_t& value) override { return Value(std::move(value)); }
    bool binary(binary_t& value) override { return Value(std::move(value)); }

    bool start_object(std::size_t) override { return Open(Json::object()); }
    bool start_array(std::size_t) override { return Open(Json::array()); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }

    bool key(string_t& key) override {
        Frame& object = frames_.back();
        const auto [entry, fresh] = object.index.emplace(key, object.value->size());
        object.slot = entry->second;
        object.key = std::move(key);
        if (!fresh) {
            problems_.Add([&] {
                return JsonProblem{Shown(Pointer()), "the key " + Shown(Json(object.key)) + " appears more than once"};
            });
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string& lastRead, const nlohmann::json::exception& e) override {
        usable = false;
        problems_.Add([&] { return JsonProblem{"", "not JSON: " + ParserMessage(e.what(), lastRead)}; });
        return false;
    }

private:
    struct Frame {
        Json* value;                          // the object or array being read
        std::string key;                      // an object's current key
        size_t slot = 0;                      // where that key's value goes
        std::map<std::string, size_t> index;  // an object's keys and where each one's value is
    };

    // The path to what is being read: each frame's current member, which in
    // an array is its last element.
    Json::json_pointer Pointer() const {
        Json::json_pointer pointer;
        for (const auto& frame : frames_)
            pointer /= frame.value->is_array() ? std::to_string(frame.value->size() - 1) : frame.key;
        return pointer;
    }

    // A duplicate key's value replaces the first one's, where the first
    // stood, as in an object read without the check.
    Json& Place(Json value) {
        if (frames_.empty()) return root = std::move(value);
        Frame& top = frames_.back();
        if (top.value->is_array()) {
            top.value->push_back(std::move(value));
            return top.value->back();
        }
        // The vector beneath the ordered object: a new key is appended
        // without the object's own search for it.
        auto& members = static_cast<Json::object_t::Container&>(*top.value->get_ptr<Json::object_t*>());
        if (top.slot < members.size()) return members[top.slot].second = std::move(value);
        members.emplace_back(top.key, std::move(value));
        return members.back().second;
    }

    bool Value(Json value) {
        Place(std::move(value));
        return true;
    }

    bool Open(Json container) {
        Json& placed = Place(std::move(container));
        if (frames_.size() == kMaxDepth) {
            usable = false;
            problems_.Add([&] {
                return JsonProblem{Shown(Pointer()), "nested deeper than " + std::to_string(kMaxDepth) + " levels"};
            });
            return false;
        }
        frames_.push_back(Frame{&placed, {}, 0, {}});
        return true;
    }

    bool Close() {
        frames_.pop_back();
        return true;
    }

    JsonProblems& problems_;
    std::vector<Frame> frames_;
};

}  // namespace

std::vector<JsonProblem> JsonProblems::List() && {
    if (more_ > 0)
        kept_.push_back({"", "and " + std::to_string(more_) + (more_ == 1 ? " more problem" : " more problems")});
    return std::move(kept_);
}

std::string Shown(const Json& value) {
    return Printable(value.dump(-1, ' ', false, Json::error_handler_t::replace), kShownValueBytes);
}

std::string Shown(const Json::json_pointer& pointer) { return Printable(pointer.to_string(), kShownPointerBytes); }

StrictJson ParseStrictJson(std::string_view text) {
    StrictJson result;
    StrictReader reader(result.problems);
    Json::sax_parse(text, &reader);
    if (reader.usable) result.value = std::move(reader.root);
    return result;
}

}  // namespace zktirnctl
