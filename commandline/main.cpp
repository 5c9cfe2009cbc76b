// zktirnctl.exe: the agent's configuration library from a shell or a script.
// The entry point takes the wide command line (built with -municode): the
// ANSI one would arrive best-fitted to the code page.
#include <sstream>

#include "standard_stream.h"
#include "tool.h"

int wmain(int argc, wchar_t** argv) {
    std::ostringstream out, err;
    const int exitCode = zktirnctl::RunWide(argc, argv, out, err);
    return zktirnctl::Deliver(exitCode, out.view(), err.view());
}
