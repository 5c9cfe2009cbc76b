// Whole-file reads and durable replacement of INI files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zksupt {

// Reads the whole file into bytes: SM_STATUS_OK, _NO_FILE, _ACCESS_DENIED,
// _MALFORMED (larger than an INI file may be), _IO_ERROR, ... Opens with full
// sharing and closes at once: under Wine a file held open blocks a writer's
// rename. Retries briefly while another process holds the file without
// sharing. readOnly, if given, receives whether the file carries
// FILE_ATTRIBUTE_READONLY: Wine renames over such a file, Windows refuses,
// so writers check first and both refuse.
int32_t ReadWholeFile(const std::wstring& path, std::string& bytes, bool* readOnly = nullptr);

// Whether the file carries FILE_ATTRIBUTE_READONLY now.
bool IsReadOnly(const std::wstring& path);

// Creates the folder and every missing folder above it.
int32_t EnsureFolder(const std::wstring& folder);

// Replaces the file with bytes so that a reader, or a crash, sees the old
// file or the new one: a temporary file beside it is written, flushed and
// renamed over it. On failure the temporary file is gone and the file is as
// it was. Callers hold the file's write lock (the temporary name is fixed).
int32_t ReplaceDurably(const std::wstring& path, std::string_view bytes);

// The temporary file ReplaceDurably writes beside path.
std::wstring TemporaryPathFor(const std::wstring& path);

}  // namespace zksupt
