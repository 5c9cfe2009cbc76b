#include "prefix_turn.h"

#include <stdexcept>

namespace zktest {

PrefixTurn::PrefixTurn(const wchar_t* name) : mutex_(CreateMutexW(nullptr, FALSE, name)) {
    if (!mutex_) throw std::runtime_error("cannot create a test mutex of the prefix");
    // An abandoned turn is ours all the same: its holder crashed, and what it
    // left is the next holder's to meet.
    const DWORD wait = WaitForSingleObject(mutex_.get(), INFINITE);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED)
        throw std::runtime_error("cannot take a test mutex of the prefix");
}

PrefixTurn::~PrefixTurn() { ReleaseMutex(mutex_.get()); }

}  // namespace zktest
