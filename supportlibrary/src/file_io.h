// Whole-file reads and durable replacement of INI files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zksupt {

struct FileRead {
    int32_t status = 0;      // SM_STATUS_OK, _NO_FILE, _ACCESS_DENIED, _MALFORMED (too large), _IO_ERROR, ...
    bool readOnly = false;   // the file carries FILE_ATTRIBUTE_READONLY
};

// Opens with full sharing, reads everything and closes at once: under Wine a
// file held open blocks a writer's rename. Retries briefly while another
// process holds the file without sharing.
FileRead ReadWholeFile(const std::wstring& path, std::string& bytes);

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
