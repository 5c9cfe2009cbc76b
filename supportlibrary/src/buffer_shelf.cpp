#include "buffer_shelf.h"

namespace zksupt {
namespace {

// Enough for a few reads at once, few enough that what is held while
// nothing is read stays a few times the largest buffer kept.
constexpr std::size_t kKeptBuffers = 4;

}  // namespace

std::unique_ptr<std::string> BufferShelf::Take() {
    {
        const ExclusiveGuard guard(lock_);
        if (!buffers_.empty()) {
            std::unique_ptr<std::string> kept = std::move(buffers_.back());
            buffers_.pop_back();
            return kept;
        }
    }
    return std::make_unique<std::string>();
}

void BufferShelf::GiveBack(std::unique_ptr<std::string> buffer) {
    if (buffer->capacity() > maxBufferBytes_) return;
    const ExclusiveGuard guard(lock_);
    if (buffers_.size() < kKeptBuffers) buffers_.push_back(std::move(buffer));
}

std::shared_ptr<const std::string> BufferShelf::Lend(std::unique_ptr<std::string> buffer) {
    return std::shared_ptr<const std::string>(buffer.release(), [this](const std::string* lent) {
        GiveBack(std::unique_ptr<std::string>(const_cast<std::string*>(lent)));
    });
}

}  // namespace zksupt
