// The owners of what one call acquires: registry keys and blocks of the
// support library's memory.
#pragma once

#include <windows.h>

#include "zk/unique_any.h"
#include "zksupt.h"

namespace zktirn {

using unique_hkey = zk::unique_any<HKEY, &::RegCloseKey>;

// Memory from the support library goes back to it, never to this module's
// own C runtime.
template <typename T>
using unique_sm_ptr = zk::unique_any<T*, &::SMFreeMem>;

}  // namespace zktirn
