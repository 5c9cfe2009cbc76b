#include "read_cache.h"

#include <winternl.h>

#include <array>
#include <atomic>
#include <climits>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "file_io.h"
#include "wide_path.h"
#include "write_lock.h"
#include "zksupt.h"

// ntdll's, documented for drivers as ZwQueryFullAttributesFile: the one
// call that reports a file's change time without opening it.
extern "C" NTSTATUS NTAPI NtQueryFullAttributesFile(POBJECT_ATTRIBUTES attributes,
                                                    PFILE_NETWORK_OPEN_INFORMATION information);

namespace zksupt {
namespace {

constexpr std::size_t kMaxCachedFiles = 32;
constexpr std::size_t kMaxCachedBytes = std::size_t{64} << 20;
// An index costs up to about 27 bytes per byte of a file of short key lines
// ("k=" and a line end): up to this size it always fits the budget; larger
// files are cached as bytes and searched.
constexpr std::size_t kMaxIndexedFileBytes = std::size_t{2} << 20;
// FILETIME counts 100 ns.
constexpr ULONGLONG kTicksPerSecond = 10'000'000;
constexpr ULONGLONG kFreshWindow = 2 * kTicksPerSecond;

ULONGLONG Ticks(FILETIME t) { return (ULONGLONG{t.dwHighDateTime} << 32) | t.dwLowDateTime; }
ULONGLONG Ticks(LARGE_INTEGER t) { return static_cast<ULONGLONG>(t.QuadPart); }

// What tells one version of a file from another without opening it. The
// change time moves with every write, also one in place, and unlike the
// last-write time no ordinary call sets it back; under Wine (the Unix ctime)
// none can.
struct Stamp {
    ULONGLONG size = 0;
    ULONGLONG lastWrite = 0;
    ULONGLONG creation = 0;
    ULONGLONG change = 0;

    bool operator==(const Stamp&) const = default;
};

std::optional<Stamp> StampOf(const std::wstring& fullPath) {
    std::wstring ntPath = NtPathOf(fullPath);
    const std::size_t bytes = ntPath.size() * sizeof(wchar_t);
    if (bytes > USHRT_MAX) return std::nullopt;
    UNICODE_STRING name{static_cast<USHORT>(bytes), static_cast<USHORT>(bytes), ntPath.data()};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    FILE_NETWORK_OPEN_INFORMATION data{};
    if (!NT_SUCCESS(NtQueryFullAttributesFile(&attributes, &data))) return std::nullopt;
    if ((data.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
    return Stamp{Ticks(data.EndOfFile), Ticks(data.LastWriteTime), Ticks(data.CreationTime), Ticks(data.ChangeTime)};
}

bool IsWithinWindowOfNow(ULONGLONG time) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const ULONGLONG at = Ticks(now);
    const ULONGLONG apart = at > time ? at - time : time - at;
    return apart < kFreshWindow;
}

// Written or changed within the window around now (or dated ahead of now by
// less): a write in the same timestamp tick could leave size and times as
// they are.
bool IsFresh(const Stamp& stamp) { return IsWithinWindowOfNow(stamp.lastWrite) || IsWithinWindowOfNow(stamp.change); }

// A slim reader/writer lock in the shape the standard guards take
// (std::shared_lock, std::unique_lock).
class SlimLock {
public:
    void lock() { AcquireSRWLockExclusive(&lock_); }
    void unlock() { ReleaseSRWLockExclusive(&lock_); }
    void lock_shared() { AcquireSRWLockShared(&lock_); }
    void unlock_shared() { ReleaseSRWLockShared(&lock_); }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};

// Buffers for the bytes that writes read afresh, kept from one write to the
// next, because under Wine fresh memory for a large file costs about as
// much as reading it. They are the process's, not each thread's: a
// per-thread object with a destructor keeps a thread from ending once a host
// has unloaded the library. Writes to one folder take turns under its lock,
// so a few buffers serve a process that writes a few folders at once; one
// larger than kMaxSpareBufferBytes is let go.
constexpr std::size_t kMaxSpareBuffers = 4;
constexpr std::size_t kMaxSpareBufferBytes = std::size_t{2} << 20;

class SpareBuffers {
public:
    std::string Take() noexcept {
        std::lock_guard guard(lock_);
        if (count_ == 0) return {};
        return std::move(buffers_[--count_]);
    }
    void Keep(std::string bytes) noexcept {
        if (bytes.capacity() > kMaxSpareBufferBytes) return;
        std::lock_guard guard(lock_);
        if (count_ < kMaxSpareBuffers) buffers_[count_++] = std::move(bytes);
    }

private:
    SlimLock lock_;
    std::array<std::string, kMaxSpareBuffers> buffers_;
    std::size_t count_ = 0;
};

// Up to kMaxCachedFiles files and kMaxCachedBytes, the least recently used
// going first. Keyed by the folded full path.
class ReadCache {
public:
    std::optional<FileSnapshot> Lookup(const std::wstring& key, const Stamp& stamp) {
        std::shared_lock guard(lock_);
        const auto found = entries_.find(key);
        if (found == entries_.end() || found->second.stamp != stamp) return std::nullopt;
        found->second.lastUse.store(++clock_, std::memory_order_relaxed);
        return found->second.file;
    }

    void Store(const std::wstring& key, const Stamp& stamp, const FileSnapshot& file) {
        const std::size_t bytes = file.MemoryBytes();
        std::unique_lock guard(lock_);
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
        std::unique_lock guard(lock_);
        EraseLocked(key);
    }

    SpareBuffers& spares() { return spares_; }

private:
    struct Entry {
        Stamp stamp;
        FileSnapshot file;
        std::size_t bytes = 0;
        std::atomic<std::uint64_t> lastUse{0};
    };

    void EraseLocked(const std::wstring& key) {
        const auto found = entries_.find(key);
        if (found == entries_.end()) return;
        bytes_ -= found->second.bytes;
        entries_.erase(found);
    }

    void EvictLeastRecentlyUsedLocked() {
        auto oldest = entries_.begin();
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->second.lastUse.load(std::memory_order_relaxed) < oldest->second.lastUse.load(std::memory_order_relaxed))
                oldest = it;
        bytes_ -= oldest->second.bytes;
        entries_.erase(oldest);
    }

    SlimLock lock_;
    std::unordered_map<std::wstring, Entry> entries_;
    std::size_t bytes_ = 0;
    std::atomic<std::uint64_t> clock_{0};
    SpareBuffers spares_;
};

// The library's one cache, shared by every thread of the process. Built as
// the library loads rather than at first use: the guard of a first use takes
// a lock of the C++ runtime, and that leaves a record of the thread, with two
// handles, behind in the process when a host unloads the library before the
// thread ends.
ReadCache gCache;

ReadCache& TheCache() { return gCache; }

FileSnapshot SnapshotOf(std::string bytes, bool cached) {
    if (cached && bytes.size() <= kMaxIndexedFileBytes)
        return FileSnapshot(std::make_shared<const zkini::IniIndex>(std::move(bytes)));
    return FileSnapshot(std::make_shared<const std::string>(std::move(bytes)));
}

}  // namespace

zkini::FindResult FileSnapshot::Find(std::string_view section, std::string_view key) const {
    if (index_) return index_->Find(section, key);
    if (bytes_) return zkini::FindValue(*bytes_, section, key);
    return {zkini::FindStatus::SectionAbsent, {}};
}

std::size_t FileSnapshot::MemoryBytes() const {
    if (index_) return index_->MemoryBytes();
    return bytes_ ? sizeof *bytes_ + bytes_->capacity() : 0;
}

int32_t ReadThroughCache(const std::wstring& fullPath, FileSnapshot& out) {
    ReadCache& cache = TheCache();
    const std::wstring key = FoldPath(fullPath);
    // Taken before the read: a change between the two shows as a stamp that
    // no longer matches, never as old bytes under a new stamp.
    std::optional<Stamp> stamp = StampOf(fullPath);
    if (stamp) {
        if (std::optional<FileSnapshot> hit = cache.Lookup(key, *stamp)) {
            out = std::move(*hit);
            return SM_STATUS_OK;
        }
    }
    // The file is opened: not while a writer is about to rename over it.
    if (WaitWhileWriting(ParentFolder(fullPath))) stamp = StampOf(fullPath);
    std::string bytes;
    if (const int32_t status = ReadWholeFile(fullPath, bytes); status != SM_STATUS_OK) {
        cache.Forget(key);
        return status;
    }
    const bool cacheable = stamp && bytes.size() == stamp->size && !IsFresh(*stamp);
    out = SnapshotOf(std::move(bytes), cacheable);
    if (cacheable) cache.Store(key, *stamp, out);
    else cache.Forget(key);
    return SM_STATUS_OK;
}

void ForgetCachedFile(const std::wstring& fullPath) { TheCache().Forget(FoldPath(fullPath)); }

std::string TakeWriteBuffer() noexcept { return TheCache().spares().Take(); }

void KeepWriteBuffer(std::string bytes) noexcept { TheCache().spares().Keep(std::move(bytes)); }

}  // namespace zksupt
