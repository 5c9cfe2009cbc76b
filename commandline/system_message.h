// A Windows error code as the tool prints it.
#pragma once

#include <windows.h>

#include <string>

namespace zktirnctl {

// "error 126 (The specified module could not be found)", in UTF-8; the
// number alone when the system has no text for it.
std::string SystemMessage(DWORD code);

}  // namespace zktirnctl
