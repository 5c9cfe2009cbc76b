// The whole tool behind main(): parse the command line, load zktirn64.dll,
// carry out the command and print its result.
#pragma once

#include <ostream>

namespace zktirnctl {

// argv[0] is the program's name. Returns the exit code (exit_codes.h).
// The arguments are UTF-8; so is everything printed. With --json, out gets
// one JSON object on every exit and err nothing (json_result.h).
int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// The same from the wide arguments that wmain receives, each converted to
// UTF-8 inside. An argument that is not valid UTF-16 is a usage error: a
// look-alike such as "ａｄｍｉｎ" stays itself and is refused by the parser,
// where the ANSI command line would have best-fitted it to "admin".
int RunWide(int argc, const wchar_t* const* argv, std::ostream& out, std::ostream& err);

}  // namespace zktirnctl
