// How the library opens what others may hold open: sharing reading, writing
// and deletion alike, so that its opens never make a reader, a writer or a
// scanner of another program fail, and are refused only by a holder that
// shares nothing (a writer's lock file, a file held for exclusive use).
#pragma once

#include <windows.h>

namespace zksupt {

inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace zksupt
