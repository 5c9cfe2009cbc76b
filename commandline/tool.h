// The whole tool behind main(): parse the command line, load zktirn64.dll,
// carry out the command and print its result.
#pragma once

#include <ostream>

namespace zktirnctl {

// argv[0] is the program's name. Returns the exit code (exit_codes.h).
int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace zktirnctl
