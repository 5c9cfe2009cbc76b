// The library's own entries in an INI folder (the lock file, temporary
// files) and the INI files it replaces: how they are shared, how an entry is
// shown to be the one of that name and of the kind the library makes, and
// the one way any of them is deleted. Someone who may create files in the
// folder can plant anything at those names (a symbolic link, a junction, a
// hard link, a folder); only the entry itself is ever changed, never what it
// leads to.
#pragma once

#include <windows.h>

#include <string_view>

#include "pinned_folder.h"
#include "sharing.h"

namespace zksupt {

// Opens an existing entry for inspection and, if it turns out to be ours,
// deletion: the entry itself where the system can (a reparse point is not
// followed), with every kind of sharing so that a holder is not disturbed.
inline constexpr EntryRequest kInspectEntry{DELETE | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                                            FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT};

// Opens an existing entry only to look at its attributes, as kInspectEntry
// does but without delete access, which a read-only file or a folder refuses.
inline constexpr EntryRequest kLookAtEntry{FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                                           FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT};

// Whether entry, opened by name in folder, is a file of one name standing at
// that name: no folder, no reparse point, no second hard link, and (under
// Wine, where a Unix symbolic link opens as its target) not a link's target.
// info receives what the handle reported.
bool IsSingleFileAt(const PinnedFolder& folder, HANDLE entry, std::wstring_view name, EntryFacts& info);

// As IsSingleFileAt, and writable, as every file the library makes is.
bool IsOwnFileAt(const PinnedFolder& folder, HANDLE entry, std::wstring_view name, EntryFacts& info);

// Deletes the entry behind a handle opened with DELETE access: exactly that
// entry, whatever now stands at its name.
bool DeleteEntry(HANDLE entry);

}  // namespace zksupt
