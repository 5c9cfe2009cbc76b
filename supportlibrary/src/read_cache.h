// The per-process cache of parsed INI files that reads are served from.
//
// An entry is served only while the file's stamp (file_stamp.h) equals what
// it was just before the file was read. A file whose stamp was fresh (within
// kFreshWindow of the moment it was read) is never cached: a write in the
// same timestamp tick could keep its size and times.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "file_stamp.h"
#include "ini_document.h"
#include "ini_index.h"
#include "slim_lock.h"
#include "wide_path.h"

namespace zksupt {

class BufferShelf;
class LockWatch;

// An index costs up to about 27 bytes per byte of a file of short key lines
// ("k=" and a line end): up to this size it always fits the cache's budget;
// larger files are cached as bytes and searched.
inline constexpr std::size_t kMaxIndexedFileBytes = std::size_t{2} << 20;

// What a read looks values up in: a file's index, or its bytes alone (read
// afresh and not worth indexing: the next read would throw the index away;
// or too large to index within the cache's budget). Cheap to copy; the views
// Find returns live as long as a copy.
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

// A bounded number of files and bytes, the least recently used going first.
// Keyed by the full path as spelled (PathKey): two files whose names differ
// only in case can have the same size and times (made in one tick of the
// clock, as cp -p or tar make them), and a key that folded case would serve
// one's bytes for the other. One file reached by two spellings is kept
// twice; a write by one of them changes the file's stamp, which the other's
// entry then no longer matches.
class ReadCache {
public:
    // The file as it is now: from its entry while that is still valid, else
    // read afresh into a buffer of shelf, once watch has let a writer at work
    // finish, and kept if it may be. Statuses as for ReadWholeFile.
    int32_t Read(const PathForms& file, BufferShelf& shelf, LockWatch& watch, FileSnapshot& out);

    // Drops the entry of the file whose PathKey is key.
    void Forget(const std::wstring& key);

private:
    struct Entry {
        Stamp stamp;
        FileSnapshot file;
        std::size_t bytes = 0;
        std::atomic<std::uint64_t> lastUse{0};
    };

    std::optional<FileSnapshot> Lookup(const std::wstring& key, const Stamp& stamp);
    void Store(const std::wstring& key, const Stamp& stamp, const FileSnapshot& file);
    void EraseLocked(const std::wstring& key) ZK_REQUIRES(lock_);
    void EvictLeastRecentlyUsedLocked() ZK_REQUIRES(lock_);

    SlimLock lock_;
    std::unordered_map<std::wstring, Entry> entries_ ZK_GUARDED_BY(lock_);
    std::size_t bytes_ ZK_GUARDED_BY(lock_) = 0;
    std::atomic<std::uint64_t> clock_{0};
};

}  // namespace zksupt
