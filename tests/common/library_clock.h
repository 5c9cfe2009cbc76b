// Runs one module's clock ahead: its calls of GetSystemTimeAsFileTime,
// through its import table, answer a set time later than now. With the
// support library's clock an hour ahead, every file looks written long ago
// to its read cache, which keeps no file written or changed within the past
// 2 seconds, so a test's files may be cached at once, without waiting and
// without setting their times. One at a time in a process: the patched slot
// is shared.
#pragma once

#include <windows.h>

#include "iat_patch.h"

namespace zktest {

class LibraryClockAhead {
public:
    LibraryClockAhead(HMODULE module, ULONGLONG seconds);
    LibraryClockAhead(const LibraryClockAhead&) = delete;
    LibraryClockAhead& operator=(const LibraryClockAhead&) = delete;

    // From now on the module's clock runs this far ahead (0: on time).
    void RunAhead(ULONGLONG seconds);

private:
    ImportPatch patch_;
};

}  // namespace zktest
