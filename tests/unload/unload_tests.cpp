// Hosts that unload the DLLs while threads that used them are still alive:
// the threads and the process must end, and round after round of load, use
// and unload must leave no handles and no memory behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "child_process.h"
#include "ini_layout.h"
#include "ini_sandbox.h"

namespace {

constexpr char kRounds[] = "100";
constexpr char kThreads[] = "4";
// A stuck host never ends; one that works takes a few seconds.
constexpr DWORD kHostTimeoutMs = 90000;
// What the 99 rounds after the first may add. Leaks seen before each was
// mended, per round: the runtime's emergency exception pool, 73 KB of heap;
// the record of a thread that first took one of the runtime's locks, two
// handles and about 900 bytes of heap.
constexpr unsigned long kHandleAllowance = 2;
constexpr unsigned long long kPrivateAllowance = 256 * 1024;
constexpr unsigned long long kHeapAllowance = 16 * 1024;

struct Figures {
    unsigned long handlesFirst = 0, handlesLast = 0;
    unsigned long long privateFirst = 0, privateLast = 0;
    unsigned long long heapFirst = 0, heapLast = 0;
};

bool ParseFigures(const std::string& out, Figures* f) {
    return std::sscanf(out.c_str(), "handles %lu %lu\nprivate %llu %llu\nheap %llu %llu", &f->handlesFirst,
                       &f->handlesLast, &f->privateFirst, &f->privateLast, &f->heapFirst, &f->heapLast) == 6;
}

struct HostCase {
    const char* library;
    std::string files;  // what the INI folder holds afterwards
};

void PrintTo(const HostCase& c, std::ostream* os) { *os << c.library; }

class Unload : public testing::TestWithParam<HostCase> {};

TEST_P(Unload, ThreadsAndProcessEndAndNothingGrowsOverAHundredRounds) {
    const HostCase& c = GetParam();
    zktest::IniSandbox ini;
    zktest::LaunchOptions options;
    options.output = zktest::Output::Captured;
    options.captureErrors = true;
    zktest::ChildProcess host(zktest::BesideThisProgram(L"unload_host.exe"), {c.library, kRounds, kThreads},
                              options);
    DWORD exitCode = 0;
    if (!host.Wait(kHostTimeoutMs, &exitCode)) {
        host.Kill();
        FAIL() << "the host did not end within " << kHostTimeoutMs << " ms; it said: " << host.Errors();
    }
    ASSERT_EQ(exitCode, 0u) << host.Errors();
    Figures f;
    ASSERT_TRUE(ParseFigures(host.Output(), &f)) << host.Output();
    EXPECT_LE(f.handlesLast, f.handlesFirst + kHandleAllowance) << host.Output();
    EXPECT_LE(f.privateLast, f.privateFirst + kPrivateAllowance) << host.Output();
    EXPECT_LE(f.heapLast, f.heapFirst + kHeapAllowance) << host.Output();
    std::printf("%s after the first and the last round:\n%s", c.library, host.Output().c_str());
    // The writes happened, and left nothing of theirs in the folder.
    EXPECT_EQ(ini.Listing(), c.files);
}

INSTANTIATE_TEST_SUITE_P(Hosts, Unload,
                         testing::Values(HostCase{"zktirn64", std::string(zktest::kAccessDynamicFile) + "\n" +
                                                                     zktest::kGroupDynamicFile + "\n" +
                                                                     zktest::kSetsFile + "\n"},
                                         HostCase{"zksupt64", "unload.ini\n"}),
                         [](const testing::TestParamInfo<HostCase>& param) { return std::string(param.param.library); });

}  // namespace
