// Whole-file reads and durable replacement of INI files.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "file_traits.h"

namespace zksupt {

inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What a writer learns of the file from the handle it read it through.
struct ReadTraits {
    bool readOnly = false;  // Wine renames over such a file, Windows refuses: writers check first, both refuse
    KeptTraits kept;
};

// Reads the whole file into bytes: SM_STATUS_OK, _NO_FILE, _ACCESS_DENIED,
// _MALFORMED (larger than an INI file may be), _BAD_ARGUMENT (not a file on
// a disk: a device, a pipe; refused before anything is read from it),
// _IO_ERROR, ... Opens with full sharing and closes at once: under Wine a
// file held open blocks a writer's rename. Retries briefly while another
// process holds the file without sharing. traits, if given, receive what a
// replacement must keep.
int32_t ReadWholeFile(const std::wstring& path, std::string& bytes, ReadTraits* traits = nullptr);

// Whether the file carries FILE_ATTRIBUTE_READONLY now.
bool IsReadOnly(const std::wstring& path);

// Whether the entry is a plain file (no folder, link, or read-only file) with
// one name: what the library's own files always are.
bool IsPlainSingleLinkFile(const BY_HANDLE_FILE_INFORMATION& info);

// Creates the folder and every missing folder above it.
int32_t EnsureFolder(const std::wstring& folder);

// Replaces the file with the pieces, one after the other (an edit's
// unchanged parts straight from the bytes read), so that a reader, or a
// crash, sees the old file or the new one: a temporary file beside it,
// created with what the file had (kept), is written, flushed and renamed
// over it. On failure the temporary file is gone and the file is as it was.
// Callers hold the folder's write lock; stale temporary files of killed
// writers are removed first.
int32_t ReplaceDurably(const std::wstring& path, std::span<const std::string_view> pieces, const KeptTraits& kept);

}  // namespace zksupt
