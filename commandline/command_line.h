// The command line as the tool reads it: CLI11's parser, built from the
// command table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "request.h"

namespace zktirnctl {

inline constexpr char kJsonFlag[] = "--json";

// What parsing gives: a request to carry out, or text to print and an exit
// code (help, version, or a usage error).
struct ParsedCommandLine {
    std::optional<Request> request;
    int exitCode = 0;
    // The subcommands read before parsing stopped ("group set"); empty: none.
    std::string command;
    // A usage error in one sentence, for --json; empty for help and version.
    std::string usageError;
    std::string out;
    std::string err;
};

// args[0] is the program's name. Never touches the library.
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

}  // namespace zktirnctl
