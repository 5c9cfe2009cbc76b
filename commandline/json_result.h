// The members that begin every --json object, on every exit: a script reads
// the same keys whether the command succeeded, the library refused, the
// command line was wrong, zktirn64.dll could not be loaded or the tool
// itself failed, and never has to fall back to parsing text.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "outcomes.h"

namespace zktirnctl {

struct ResultHead {
    std::optional<std::string> command;  // as typed ("group set"); none before one was recognised
    int exitCode = 0;
    // The library's status and its name; none where no export returned one.
    std::optional<int32_t> status;
    std::optional<std::string> statusName;
    std::optional<std::string> error;  // what went wrong, one sentence
    std::optional<std::string> help;   // what to do about it
};

// The head of an answer that no export gave a status for: help and the
// version (no error), a usage error, a document that cannot be used, a
// library that could not be loaded, a fault of the tool.
ResultHead StatuslessHead(std::optional<std::string> command, int exitCode,
                          std::optional<std::string> error = std::nullopt,
                          std::optional<std::string> help = std::nullopt);

// The head of a command that reached the library: the outcome's status and
// its name, and on failure what went wrong and what to do.
ResultHead HeadOf(std::string_view command, int exitCode, const Outcome& outcome);

// The head's members, always all of them and in this order (command,
// exitCode, status, statusName, error, help, a missing one as null), then
// the command's own members. An own member never replaces one of the head.
Json ResultObject(const ResultHead& head, const Json& own = Json::object());

// ResultObject, printed as every --json result is.
void PrintResult(const ResultHead& head, const Json& own, std::ostream& out);

}  // namespace zktirnctl
