// What tells one version of a file or folder from another without opening
// it: its size and its last-write, creation and change times, taken with one
// NtQueryFullAttributesFile (no handle opened). The change time moves with
// every write, also one in place, and unlike the last-write time no ordinary
// call sets it back; under Wine (the Unix ctime) none can. What a stamp
// cannot see, on Windows only: a same-size rewrite whose last-write and
// change times are then both set back.
//
// Timestamps are coarse: an entry written within the same tick of the clock
// can keep its size and times. So a stamp tells versions apart only once it
// lies outside kFreshWindow of now.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace zksupt {

// FILETIME counts 100 ns.
inline constexpr ULONGLONG kTicksPerSecond = 10'000'000;
// A stamp written or changed this close to now (before it or after) may be
// shared by the next version.
inline constexpr ULONGLONG kFreshWindow = 2 * kTicksPerSecond;

struct Stamp {
    ULONGLONG size = 0;
    ULONGLONG lastWrite = 0;
    ULONGLONG creation = 0;
    ULONGLONG change = 0;

    bool operator==(const Stamp&) const = default;
};

enum class EntryKind { File, Folder };

// The stamp of the entry at an NT path (NtPathOf), when it is there and of
// that kind.
std::optional<Stamp> StampOf(const std::wstring& ntPath, EntryKind kind = EntryKind::File);

// Whether the entry was written or changed within kFreshWindow of now (or is
// dated ahead of now by less): a write in the same tick could leave its
// stamp as it is.
bool IsFresh(const Stamp& stamp);

}  // namespace zksupt
