#include "library_clock.h"

#include <atomic>

namespace zktest {
namespace {

// FILETIME counts 100 ns.
constexpr ULONGLONG kTicksPerSecond = 10'000'000;
constexpr ULONGLONG kMillisecondsPerSecond = 1000;

// What the replacement reaches: a plain function has nowhere else to find
// it.
struct Clock {
    std::atomic<decltype(&GetSystemTimeAsFileTime)> real{nullptr};
    std::atomic<ULONGLONG> aheadBy{0};
};
Clock g_clock;

void WINAPI AheadClock(LPFILETIME now) {
    g_clock.real.load()(now);
    ULARGE_INTEGER t{{now->dwLowDateTime, now->dwHighDateTime}};
    t.QuadPart += g_clock.aheadBy.load();
    *now = FILETIME{t.LowPart, t.HighPart};
}

std::atomic<ULONGLONG> g_fastTicks{0};

ULONGLONG WINAPI FastTicks() { return g_fastTicks += kMillisecondsPerSecond; }

}  // namespace

// The module makes no call while its test sets the patch up.
LibraryClockAhead::LibraryClockAhead(HMODULE module, ULONGLONG seconds)
    : patch_(module, zktest::kKernel32Dll, "GetSystemTimeAsFileTime", &AheadClock) {
    RunAhead(seconds);
    g_clock.real = patch_.original<decltype(&GetSystemTimeAsFileTime)>();
}

void LibraryClockAhead::RunAhead(ULONGLONG seconds) { g_clock.aheadBy = seconds * kTicksPerSecond; }

LibraryTicksFast::LibraryTicksFast(HMODULE module) : patch_(module, zktest::kKernel32Dll, "GetTickCount64", &FastTicks) {}

}  // namespace zktest
