// Writing the tool's UTF-8 text to standard output and standard error: as
// UTF-16 through the console when the handle is one, so that every character
// shows whatever the console's code page; as UTF-8 bytes unchanged to a pipe
// or a file.
#pragma once

#include <windows.h>

#include <string_view>

namespace zktirnctl {

// ERROR_SUCCESS, or why the text could not be written whole.
DWORD WriteText(HANDLE handle, std::string_view utf8);

// Prints what a run produced and returns the exit code. The result that
// standard output was to carry is the point of most commands, so a failed
// write there turns success into a failure, said on standard error.
int Deliver(int exitCode, std::string_view out, std::string_view err);

}  // namespace zktirnctl
