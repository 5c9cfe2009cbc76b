#include "read_cache.h"

#include "buffer_shelf.h"
#include "file_io.h"
#include "folder_lock.h"
#include "zksupt.h"

namespace zksupt {
namespace {

constexpr std::size_t kMaxCachedFiles = 32;
constexpr std::size_t kMaxCachedBytes = std::size_t{64} << 20;

// What the cache keeps of a file: its index, or its bytes when an index
// would not fit the budget. A copy of the exact size: the buffer it was read
// into may be far larger, and goes back for the next read.
FileSnapshot CachedSnapshotOf(const std::string& bytes) {
    if (bytes.size() <= kMaxIndexedFileBytes) return FileSnapshot(std::make_shared<const zkini::IniIndex>(bytes));
    return FileSnapshot(std::make_shared<const std::string>(bytes));
}

}  // namespace

zkini::FindResult FileSnapshot::Find(std::string_view section, std::string_view key) const {
    if (index_) return index_->Find(section, key);
    if (bytes_) return zkini::FindValue(*bytes_, section, key);
    return {zkini::FindStatus::SectionAbsent, {}};
}

std::size_t FileSnapshot::MemoryBytes() const {
    if (index_) return index_->MemoryBytes();
    return bytes_ ? sizeof(std::string) + bytes_->capacity() : 0;
}

int32_t ReadCache::Read(const PathForms& file, BufferShelf& shelf, LockWatch& watch, FileSnapshot& out) {
    const std::wstring& key = file.key;
    // Taken before the read: a change between the two shows as a stamp that
    // no longer matches, never as old bytes under a new stamp.
    std::optional<Stamp> stamp = StampOf(file.nt);
    if (stamp) {
        if (std::optional<FileSnapshot> hit = Lookup(key, *stamp)) {
            out = std::move(*hit);
            return SM_STATUS_OK;
        }
    }
    // The file is opened: not while a writer is about to rename over it.
    if (watch.WaitWhileWriting(file)) stamp = StampOf(file.nt);
    std::unique_ptr<std::string> bytes = shelf.Take();
    if (const int32_t status = ReadWholeFile(file.full, *bytes); status != SM_STATUS_OK) {
        shelf.GiveBack(std::move(bytes));
        Forget(key);
        return status;
    }
    if (!stamp || bytes->size() != stamp->size || IsFresh(*stamp)) {
        // Searched once, in place, and let go: an index would be thrown away
        // by the next read.
        Forget(key);
        out = FileSnapshot(shelf.Lend(std::move(bytes)));
        return SM_STATUS_OK;
    }
    out = CachedSnapshotOf(*bytes);
    shelf.GiveBack(std::move(bytes));
    Store(key, *stamp, out);
    return SM_STATUS_OK;
}

void ReadCache::Forget(const std::wstring& key) {
    const ExclusiveGuard guard(lock_);
    EraseLocked(key);
}

std::optional<FileSnapshot> ReadCache::Lookup(const std::wstring& key, const Stamp& stamp) {
    const SharedGuard guard(lock_);
    const auto found = entries_.find(key);
    if (found == entries_.end() || found->second.stamp != stamp) return std::nullopt;
    found->second.lastUse.store(++clock_, std::memory_order_relaxed);
    return found->second.file;
}

void ReadCache::Store(const std::wstring& key, const Stamp& stamp, const FileSnapshot& file) {
    const std::size_t bytes = file.MemoryBytes();
    const ExclusiveGuard guard(lock_);
    EraseLocked(key);
    if (bytes > kMaxCachedBytes) return;
    while (!entries_.empty() && (entries_.size() >= kMaxCachedFiles || bytes_ + bytes > kMaxCachedBytes))
        EvictLeastRecentlyUsedLocked();
    Entry& entry = entries_[key];
    entry.stamp = stamp;
    entry.file = file;
    entry.bytes = bytes;
    entry.lastUse.store(++clock_, std::memory_order_relaxed);
    bytes_ += bytes;
}

void ReadCache::EraseLocked(const std::wstring& key) {
    const auto found = entries_.find(key);
    if (found == entries_.end()) return;
    bytes_ -= found->second.bytes;
    entries_.erase(found);
}

void ReadCache::EvictLeastRecentlyUsedLocked() {
    auto oldest = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->second.lastUse.load(std::memory_order_relaxed) < oldest->second.lastUse.load(std::memory_order_relaxed))
            oldest = it;
    bytes_ -= oldest->second.bytes;
    entries_.erase(oldest);
}

}  // namespace zksupt
