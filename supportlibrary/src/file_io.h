// Whole-file reads of INI files, by path for readers and within the folder
// a writer holds open, and the whole-buffer writes of the files that
// replace them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "file_traits.h"
#include "pinned_folder.h"

namespace zksupt {

// What a writer learns of the file from the handle it read it through.
struct ReadTraits {
    bool readOnly = false;  // Wine renames over such a file, Windows refuses: writers check first, both refuse
    KeptTraits kept;
};

// Reads the whole file into bytes: SM_STATUS_OK, _NO_FILE, _ACCESS_DENIED,
// _NOT_A_FILE (a folder), _MALFORMED (larger than an INI file may be),
// _BAD_ARGUMENT (not a file on a disk: a device, a pipe; refused before
// anything is read from it), _LOCK_TIMEOUT (held by another process
// without sharing through the retries), _IO_ERROR, ... Opens with full
// sharing and closes at once: under Wine a file held open blocks a writer's
// rename. Retries briefly while another process holds the file without
// sharing.
int32_t ReadWholeFile(const std::wstring& path, std::string& bytes);

// As ReadWholeFile, for a writer: the file name in the folder it holds. The
// file itself is read, never what a link at its name leads to: a reparse
// point, a file with more than one hard link, or (under Wine) a Unix
// symbolic link gives SM_STATUS_IO_ERROR, since replacing the name would
// split it off from the file it shares. traits receive what a replacement
// must keep.
int32_t ReadFileIn(const PinnedFolder& folder, std::wstring_view name, std::string& bytes, ReadTraits& traits);

// Writes all of bytes at the file's position, in as many calls as it takes.
// On failure GetLastError() tells why.
bool WriteAll(HANDLE file, std::string_view bytes);

}  // namespace zksupt
