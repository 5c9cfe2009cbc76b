// One module's clocks, set for a test through its import table; one of each
// at a time in a process, since the patched slots are shared.
//
// LibraryClockAhead runs its clock ahead: its calls of GetSystemTimeAsFileTime,
// through its import table, answer a set time later than now. With the
// support library's clock an hour ahead, every file looks written long ago
// to its read cache, which keeps no file written or changed within the past
// 2 seconds, so a test's files may be cached at once, without waiting and
// without setting their times.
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

// Runs one module's tick count fast: each of its calls of GetTickCount64,
// through its import table, answers a second later than the one before, so
// that a bounded wait in it (for a lock that stays held, say) ends at once.
// What a test then sees is that the wait ends, and how, not its length.
class LibraryTicksFast {
public:
    explicit LibraryTicksFast(HMODULE module);
    LibraryTicksFast(const LibraryTicksFast&) = delete;
    LibraryTicksFast& operator=(const LibraryTicksFast&) = delete;

private:
    ImportPatch patch_;
};

}  // namespace zktest
