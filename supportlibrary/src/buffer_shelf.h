// The buffers that reads afresh, and the reads of writes, read a file into,
// kept for the next read: under Wine fresh memory for a large file (mapped
// and zeroed anew each time) costs more than reading the file. Lent rather
// than kept by each thread: a per-thread buffer would keep a thread from
// ending once a host unloads the library.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "slim_lock.h"

namespace zksupt {

class BufferShelf {
public:
    // Keeps buffers of a capacity up to maxBufferBytes, a few of them.
    explicit BufferShelf(std::size_t maxBufferBytes) : maxBufferBytes_(maxBufferBytes) {}

    // A buffer sized by an earlier read where one is kept, else an empty one.
    std::unique_ptr<std::string> Take();

    // Keeps the buffer for the next read, if it is small enough and there is
    // room; else lets it go.
    void GiveBack(std::unique_ptr<std::string> buffer);

    // The bytes of a read afresh, for as long as the caller looks at them;
    // then the buffer goes back on the shelf.
    std::shared_ptr<const std::string> Lend(std::unique_ptr<std::string> buffer);

private:
    const std::size_t maxBufferBytes_;
    SlimLock lock_;
    std::vector<std::unique_ptr<std::string>> buffers_ ZK_GUARDED_BY(lock_);
};

}  // namespace zksupt
