// Makes one allocation of this program fail, as when memory runs out, to
// reach code that only an exception can reach. The program's operator new is
// replaced (failing_allocation.cpp); nothing in the code under test changes.
#pragma once

namespace zktest {

// The next operator new in this program throws std::bad_alloc; later ones
// succeed again.
void FailNextAllocation();

}  // namespace zktest
