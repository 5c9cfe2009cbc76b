// The owner of the support library's memory; registry keys are
// zk::unique_hkey.
#pragma once

#include <windows.h>

#include "zk/handles.h"
#include "zk/unique_any.h"
#include "zksupt.h"

namespace zktirn {

// Memory from the support library goes back to it, never to this module's
// own C runtime.
template <typename T>
using unique_sm_ptr = zk::unique_any<T*, &::SMFreeMem>;

}  // namespace zktirn
