// The block of shared memory through which the reliability tests and their
// child processes report progress to each other: a parent creates it under a
// fresh name, passes the name on the child's command line, and each side maps
// it. Only lock-free atomics live here, so that no lock can be left held by a
// process that is killed.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace zkrel {

inline constexpr int kMaxWriters = 16;

struct Board {
    // Loop writer: the value being written, and the last one written.
    std::atomic<int64_t> attempt;
    std::atomic<int64_t> done;
    // Writers: writes completed, one counter each.
    std::atomic<int64_t> progress[kMaxWriters];
    // Children wait for go before they start, and readers stop at stop.
    std::atomic<int32_t> go;
    std::atomic<int32_t> stop;
    // Writes that returned a status other than 0, and the first such status.
    std::atomic<int32_t> writeFailures;
    std::atomic<int32_t> firstWriteStatus;
    // Readers: the pause after each round of reads, values read, and reads
    // that failed or found a wrong value.
    std::atomic<int32_t> readerPauseMs;
    std::atomic<int64_t> reads;
    std::atomic<int32_t> readFailures;
    std::atomic<int32_t> readFailureClaimed;
    char firstReadFailure[256];
};
static_assert(std::atomic<int64_t>::is_always_lock_free);

// A mapping of the board, created (parent) or opened by name (child).
class SharedBoard {
public:
    // Creates a zeroed board under a fresh name.
    SharedBoard();
    // Opens the board that a parent created; valid() tells whether it did.
    explicit SharedBoard(const std::string& name);
    SharedBoard(const SharedBoard&) = delete;
    SharedBoard& operator=(const SharedBoard&) = delete;
    ~SharedBoard();

    bool valid() const { return board_ != nullptr; }
    const std::string& name() const { return name_; }
    Board* get() const { return board_; }
    Board* operator->() const { return board_; }

    // Records a failed read once: later failures only count.
    void ReportReadFailure(const std::string& what) const;

private:
    std::string name_;
    HANDLE mapping_ = nullptr;
    Board* board_ = nullptr;
};

}  // namespace zkrel
