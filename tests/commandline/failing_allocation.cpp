#include "failing_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace zktest {
namespace {

std::atomic<bool> failNext{false};

}  // namespace

void FailNextAllocation() { failNext = true; }

}  // namespace zktest

void* operator new(std::size_t size) {
    if (zktest::failNext.exchange(false)) throw std::bad_alloc();
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
