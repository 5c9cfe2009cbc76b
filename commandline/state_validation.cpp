#include "state_validation.h"

#include <algorithm>

namespace zktirnctl {
namespace {

std::string Quoted(std::string_view text) { return Shown(Json(text)); }

// The members a document may have, each once, in document order.
std::string KnownMembers() {
    std::string members;
    std::string_view last;
    for (const PropertyRow& row : PropertyRows()) {
        if (row.member == last) continue;
        last = row.member;
        members += (members.empty() ? "" : ", ") + Quoted(row.member);
    }
    return members;
}

// The keys of a member that holds the groups' levels.
std::string GroupChoices(std::string_view member) {
    std::string choices;
    for (const PropertyRow& row : PropertyRows())
        if (row.member == member && row.group)
            choices += (choices.empty() ? "" : ", ") + Quoted(std::to_string(*row.group));
    return choices;
}

const PropertyRow* RowOfMember(std::string_view member) {
    for (const PropertyRow& row : PropertyRows())
        if (row.member == member) return &row;
    return nullptr;
}

const PropertyRow* RowOfGroup(std::string_view member, const std::string& key) {
    for (const PropertyRow& row : PropertyRows())
        if (row.member == member && row.group && std::to_string(*row.group) == key) return &row;
    return nullptr;
}

// Messages are made only for the problems that are kept (JsonProblems):
// a document of a hundred thousand unknown properties costs a count each.
class Checker {
    using Pointer = Json::json_pointer;

public:
    explicit Checker(JsonProblems problems) : problems_(std::move(problems)) {}

    DesiredState Result() && {
        DesiredState result;
        if (problems_.empty()) result.settings = std::move(settings_);
        result.problems = std::move(problems_).List();
        return result;
    }

    void Document(const Json& document) {
        if (!document.is_object()) {
            Problem(Pointer(), [&] {
                return "the document must be a JSON object, not " + std::string(document.type_name());
            });
            return;
        }
        for (const auto& item : document.items()) {
            const Pointer pointer = Pointer() / item.key();
            const PropertyRow* row = RowOfMember(item.key());
            if (row != nullptr && row->group)
                Groups(pointer, item.key(), item.value());
            else if (row != nullptr)
                Value(*row, pointer, item.value());
            else if (IsDscMember(item.key()))
                DscMember(pointer, item.key(), item.value());
            else
                Problem(pointer, [] { return "unknown property: the document has " + KnownMembers(); });
        }
    }

private:
    template <typename Message>
    void Problem(const Pointer& at, Message&& message) {
        problems_.Add([&] { return JsonProblem{Shown(at), message()}; });
    }

    // DSC's own members ask for nothing; only a value DSC never gives them
    // is a problem.
    void DscMember(const Pointer& pointer, const std::string& member, const Json& value) {
        if (const std::optional<std::string> problem = DscValueProblem(member, value))
            Problem(pointer, [&] { return *problem + ", not " + Shown(value); });
    }

    void Value(const PropertyRow& row, const Pointer& pointer, const Json& value) {
        if (Allows(row, value))
            settings_.push_back({row.property, value});
        else
            Problem(pointer, [&] { return row.refusal(row, value); });
    }

    void Groups(const Pointer& pointer, const std::string& member, const Json& groups) {
        if (!groups.is_object()) {
            Problem(pointer, [&] {
                return "must be an object of group levels, e.g. {\"3\": \"admin\"}, not " + Shown(groups);
            });
            return;
        }
        for (const auto& item : groups.items()) {
            const Pointer at = pointer / item.key();
            if (const PropertyRow* row = RowOfGroup(member, item.key()))
                Value(*row, at, item.value());
            else
                Problem(at, [&] { return "unknown group: the groups are " + GroupChoices(member); });
        }
    }

    JsonProblems problems_;
    Settings settings_;
};

}  // namespace

DesiredState ValidateDesiredState(std::string_view text) {
    StrictJson parsed = ParseStrictJson(text);
    Checker checker(std::move(parsed.problems));
    if (parsed.value) checker.Document(*parsed.value);
    DesiredState result = std::move(checker).Result();
    std::sort(result.settings.begin(), result.settings.end(), [](const Setting& a, const Setting& b) {
        return RowOf(a.property).changeOrder < RowOf(b.property).changeOrder;
    });
    return result;
}

}  // namespace zktirnctl
