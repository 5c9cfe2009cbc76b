#include "json_result.h"

#include "layout.h"

namespace zktirnctl {
namespace {

template <typename T>
Json OrNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace

ResultHead StatuslessHead(std::optional<std::string> command, int exitCode, std::optional<std::string> error,
                          std::optional<std::string> help) {
    ResultHead head;
    head.command = std::move(command);
    head.exitCode = exitCode;
    head.error = std::move(error);
    head.help = std::move(help);
    return head;
}

ResultHead HeadOf(std::string_view command, int exitCode, const Outcome& outcome) {
    ResultHead head = StatuslessHead(std::string(command), exitCode);
    head.status = outcome.status;
    head.statusName = std::string(DescribeStatus(outcome.status, outcome.area).name);
    if (outcome.failed) {
        head.error = ErrorOf(outcome);
        head.help = HelpOf(outcome);
    }
    return head;
}

Json ResultObject(const ResultHead& head, const Json& own) {
    Json json = Json::object();
    json["command"] = OrNull(head.command);
    json["exitCode"] = head.exitCode;
    json["status"] = OrNull(head.status);
    json["statusName"] = OrNull(head.statusName);
    json["error"] = OrNull(head.error);
    json["help"] = OrNull(head.help);
    for (const auto& [key, value] : own.items())
        if (!json.contains(key)) json[key] = value;
    return json;
}

void PrintResult(const ResultHead& head, const Json& own, std::ostream& out) { PrintJson(ResultObject(head, own), out); }

}  // namespace zktirnctl
