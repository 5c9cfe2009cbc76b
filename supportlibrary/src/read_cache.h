// The per-process cache of parsed INI files that reads are served from.
//
// An entry is served only while the file's stamp (file_stamp.h) equals what
// it was just before the file was read. A file whose stamp was fresh (within
// kFreshWindow of the moment it was read) is never cached: a write in the
// same timestamp tick could keep its size and times.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ini_document.h"
#include "ini_index.h"

namespace zksupt {

// What a read looks values up in: a file's index, or its bytes alone (read
// afresh and not worth indexing: the next read would throw the index away;
// or too large to index within the cache's budget). Cheap to copy; the views Find returns live as long as a copy.
class FileSnapshot {
public:
    FileSnapshot() = default;
    explicit FileSnapshot(std::shared_ptr<const zkini::IniIndex> index) : index_(std::move(index)) {}
    explicit FileSnapshot(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}

    // As FindValue on the file's bytes.
    zkini::FindResult Find(std::string_view section, std::string_view key) const;
    // About how much memory it holds.
    std::size_t MemoryBytes() const;

private:
    std::shared_ptr<const zkini::IniIndex> index_;
    std::shared_ptr<const std::string> bytes_;
};

// The file at the caller's ANSI path as it is now: from the cache when its
// entry is still valid, else read afresh (and cached if it may be).
// SM_STATUS_BAD_ARGUMENT when the path does not convert (see FullWidePath),
// else statuses as for ReadWholeFile. The wide and NT forms of a fully
// qualified path are worked out once and kept, so that a read served from
// the cache costs little more than the look at the file's stamp.
int32_t ReadThroughCache(const char* ansiPath, FileSnapshot& out);

// Drops the file's entry: after this process writes it.
void ForgetCachedFile(const std::wstring& fullPath);

// A buffer for the bytes a write reads afresh: one that an earlier read or
// write handed back where there is one, else an empty one. Hand it back with
// KeepWriteBuffer when the write is done.
std::string TakeWriteBuffer();
void KeepWriteBuffer(std::string bytes) noexcept;

}  // namespace zksupt
