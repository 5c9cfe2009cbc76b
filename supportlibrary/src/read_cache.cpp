#include "read_cache.h"

#include <atomic>
#include <unordered_map>

#include "buffer_shelf.h"
#include "file_io.h"
#include "file_stamp.h"
#include "path_forms_memo.h"
#include "slim_lock.h"
#include "wide_path.h"
#include "folder_lock.h"
#include "zksupt.h"

namespace zksupt {
namespace {

constexpr std::size_t kMaxCachedFiles = 32;
constexpr std::size_t kMaxCachedBytes = std::size_t{64} << 20;
// An index costs up to about 27 bytes per byte of a file of short key lines
// ("k=" and a line end): up to this size it always fits the budget; larger
// files are cached as bytes and searched.
constexpr std::size_t kMaxIndexedFileBytes = std::size_t{2} << 20;
// Up to kMaxCachedFiles files and kMaxCachedBytes, the least recently used
// going first. Keyed by the full path as spelled (PathKey): two files whose
// names differ only in case can have the same size and times (made in one
// tick of the clock, as cp -p or tar make them), and a key that folded case
// would serve one's bytes for the other. One file reached by two spellings
// is kept twice; a write by one of them changes the file's stamp, which the
// other's entry then no longer matches.
class ReadCache {
public:
    std::optional<FileSnapshot> Lookup(const std::wstring& key, const Stamp& stamp) {
        const SharedGuard guard(lock_);
        const auto found = entries_.find(key);
        if (found == entries_.end() || found->second.stamp != stamp) return std::nullopt;
        found->second.lastUse.store(++clock_, std::memory_order_relaxed);
        return found->second.file;
    }

    void Store(const std::wstring& key, const Stamp& stamp, const FileSnapshot& file) {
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

    void Forget(const std::wstring& key) {
        const ExclusiveGuard guard(lock_);
        EraseLocked(key);
    }


private:
    struct Entry {
        Stamp stamp;
        FileSnapshot file;
        std::size_t bytes = 0;
        std::atomic<std::uint64_t> lastUse{0};
    };

    void EraseLocked(const std::wstring& key) ZK_REQUIRES(lock_) {
        const auto found = entries_.find(key);
        if (found == entries_.end()) return;
        bytes_ -= found->second.bytes;
        entries_.erase(found);
    }

    void EvictLeastRecentlyUsedLocked() ZK_REQUIRES(lock_) {
        auto oldest = entries_.begin();
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->second.lastUse.load(std::memory_order_relaxed) < oldest->second.lastUse.load(std::memory_order_relaxed))
                oldest = it;
        bytes_ -= oldest->second.bytes;
        entries_.erase(oldest);
    }

    SlimLock lock_;
    std::unordered_map<std::wstring, Entry> entries_ ZK_GUARDED_BY(lock_);
    std::size_t bytes_ ZK_GUARDED_BY(lock_) = 0;
    std::atomic<std::uint64_t> clock_{0};
};

// The library's one cache, shared by every thread of the process, and what
// its reads and writes keep beside it.
struct ReadState {
    ReadCache files;
    PathFormsMemo paths;
    // For reads afresh, and the reads of writes: buffers up to the largest
    // file that is indexed, the files most read.
    BufferShelf buffers{kMaxIndexedFileBytes};
    LockWatch locks;
};

// Built as the library loads rather than at first use: the guard of a first
// use takes a lock of the C++ runtime, and that leaves a record of the
// thread, with two handles, behind in the process when a host unloads the
// library before the thread ends.
ReadState gState;

ReadState& TheState() { return gState; }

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

int32_t ReadThroughCache(const char* ansiPath, FileSnapshot& out) {
    ReadState& state = TheState();
    const std::shared_ptr<const PathForms> forms = state.paths.FormsOf(ansiPath);
    if (!forms) return SM_STATUS_BAD_ARGUMENT;
    const std::wstring& key = forms->key;
    // Taken before the read: a change between the two shows as a stamp that
    // no longer matches, never as old bytes under a new stamp.
    std::optional<Stamp> stamp = StampOf(forms->nt);
    if (stamp) {
        if (std::optional<FileSnapshot> hit = state.files.Lookup(key, *stamp)) {
            out = std::move(*hit);
            return SM_STATUS_OK;
        }
    }
    // The file is opened: not while a writer is about to rename over it.
    if (state.locks.WaitWhileWriting(*forms)) stamp = StampOf(forms->nt);
    std::unique_ptr<std::string> bytes = state.buffers.Take();
    if (const int32_t status = ReadWholeFile(forms->full, *bytes); status != SM_STATUS_OK) {
        state.buffers.GiveBack(std::move(bytes));
        state.files.Forget(key);
        return status;
    }
    if (!stamp || bytes->size() != stamp->size || IsFresh(*stamp)) {
        // Searched once, in place, and let go: an index would be thrown away
        // by the next read.
        state.files.Forget(key);
        out = FileSnapshot(state.buffers.Lend(std::move(bytes)));
        return SM_STATUS_OK;
    }
    out = CachedSnapshotOf(*bytes);
    state.buffers.GiveBack(std::move(bytes));
    state.files.Store(key, *stamp, out);
    return SM_STATUS_OK;
}

void ForgetCachedFile(const std::wstring& fullPath) { TheState().files.Forget(PathKey(fullPath)); }

std::string TakeWriteBuffer() { return std::move(*TheState().buffers.Take()); }

void KeepWriteBuffer(std::string bytes) noexcept {
    try {
        TheState().buffers.GiveBack(std::make_unique<std::string>(std::move(bytes)));
    } catch (...) {
        // Not kept: the next write takes fresh memory, nothing worse.
    }
}

}  // namespace zksupt
