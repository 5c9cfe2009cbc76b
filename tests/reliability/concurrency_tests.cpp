// Writers in several processes on one INI file, each adding its own keys,
// while readers in other processes keep reading keys that are known to be
// there: no writer may lose another's update, and no reader may see a file
// that does not parse or lacks a key written before its read began.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "board.h"
#include "child_process.h"
#include "ini_sandbox.h"
#include "scale.h"
#include "workload.h"
#include "zksupt.h"

namespace {

using zkrel::ChildProcess;
using zkrel::SharedBoard;

constexpr char kFile[] = "shared.ini";
constexpr DWORD kWriterTimeoutMs = 280000;
constexpr DWORD kReaderTimeoutMs = 30000;
// Readers that pause between rounds of reads, as configuration readers do,
// and readers that read without a pause.
constexpr int kPacedReaderPauseMs = 10;
constexpr int kContinuousReaderPauseMs = 0;
// Each refused write holds the writers' lock through its retries, about a
// second, so this variant writes little.
constexpr int kContinuousWriters = 4;
constexpr int kContinuousWritesPerWriter = 10;

std::string SeedFile() {
    std::string s = std::string("; written before any writer starts\r\n[") + zkrel::kSeedSection + "]\r\n";
    for (int i = 0; i < zkrel::kSeedKeys; ++i) s.append(zkrel::SeedKey(i)).append("=").append(zkrel::SeedValue(i)).append("\r\n");
    return s;
}

// The key=value lines of a section as the platform's own profile reader
// sees them: a check that does not go through the support library.
std::vector<std::string> ProfileSection(const std::string& path, const std::string& section) {
    std::vector<char> buffer(1 << 20);
    const DWORD n = GetPrivateProfileSectionA(section.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                              path.c_str());
    std::vector<std::string> lines;
    for (DWORD i = 0; i < n;) {
        std::string line(buffer.data() + i);
        i += static_cast<DWORD>(line.size()) + 1;
        lines.push_back(line);
    }
    return lines;
}

struct Outcome {
    int writtenKeys = 0;       // writes that returned 0
    int missing = 0;           // of those, keys absent at the end (or seeded keys gone)
    int wrong = 0;             // keys with another value
    int profileMismatches = 0; // sections the profile reader sees otherwise
    int refusedWrites = 0;     // writes that returned a status other than 0
    int firstRefusal = 0;
    int writersGivenUp = 0;    // writers that stopped after repeated refusals
    long long reads = 0;
    int readFailures = 0;
    std::string firstReadFailure;
    std::string firstProblem;
    double seconds = 0;
};

bool ReadsBack(const std::string& path, const std::string& section, const std::string& key,
               const std::string& expected, Outcome* out) {
    char value[zkrel::kValueBuffer] = {};
    int32_t size = sizeof value;
    const int32_t status = SMReadINIPathFileValue(section.c_str(), key.c_str(), SM_INI_TYPE_TEXT, value, &size,
                                                  nullptr, 0, path.c_str(), zkrel::kIniFlags);
    if (status == SM_STATUS_OK && expected == value) return true;
    ++(status == SM_STATUS_OK ? out->wrong : out->missing);
    if (out->firstProblem.empty())
        out->firstProblem = "[" + section + "] " + key + ": status " + std::to_string(status) + ", \"" + value + "\"";
    return false;
}

// Starts the readers, then the writers, lets them all go at once, and checks
// the file when the writers are done.
Outcome RunWriters(int writers, int writesPerWriter, int readers, int readerPauseMs) {
    Outcome out;
    zktest::IniSandbox ini;
    ini.Write(kFile, SeedFile());
    const std::string path = ini.PathOf(kFile);
    SharedBoard board;
    if (!board.valid()) {
        out.firstProblem = "no shared board";
        return out;
    }
    board->readerPauseMs = readerPauseMs;

    std::vector<ChildProcess> readerProcesses, writerProcesses;
    for (int r = 0; r < readers; ++r)
        readerProcesses.emplace_back(std::vector<std::string>{
            "reader", board.name(), path, std::to_string(writers), std::to_string(zkrel::Seed() + static_cast<unsigned>(r))});
    for (int w = 0; w < writers; ++w)
        writerProcesses.emplace_back(
            std::vector<std::string>{"writer", board.name(), path, std::to_string(w), std::to_string(writesPerWriter)});
    const auto start = std::chrono::steady_clock::now();
    board->go = 1;
    for (const ChildProcess& writer : writerProcesses) {
        DWORD code = 0;
        if (!writer.Wait(kWriterTimeoutMs, &code) || code != 0) ++out.writersGivenUp;
    }
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    board->stop = 1;
    for (const ChildProcess& reader : readerProcesses) reader.Wait(kReaderTimeoutMs);

    for (int w = 0; w < writers; ++w) {
        const std::string section = zkrel::WriterSection(w);
        const int written = static_cast<int>(board->progress[w].load());
        out.writtenKeys += written;
        std::vector<std::string> expectedLines;
        for (int i = 0; i < written; ++i) {
            ReadsBack(path, section, zkrel::WriterKey(i), zkrel::WriterValue(w, i), &out);
            expectedLines.push_back(zkrel::WriterKey(i) + "=" + zkrel::WriterValue(w, i));
        }
        if (ProfileSection(path, section) != expectedLines) ++out.profileMismatches;
    }
    for (int i = 0; i < zkrel::kSeedKeys; ++i)
        ReadsBack(path, zkrel::kSeedSection, zkrel::SeedKey(i), zkrel::SeedValue(i), &out);
    out.refusedWrites = board->writeFailures.load();
    out.firstRefusal = board->firstWriteStatus.load();
    out.reads = board->reads.load();
    out.readFailures = board->readFailures.load();
    out.firstReadFailure = board->firstReadFailure;
    return out;
}

void Print(const char* what, int writers, int writesPerWriter, int readers, const Outcome& o) {
    std::printf("reliability: %s: %d writers x %d writes in %.1f s, %d keys written; %d missing, %d wrong, "
                "%d sections the profile reader sees otherwise; %d writes refused (first status %d), "
                "%d writers gave up\n",
                what, writers, writesPerWriter, o.seconds, o.writtenKeys, o.missing, o.wrong, o.profileMismatches,
                o.refusedWrites, o.firstRefusal, o.writersGivenUp);
    std::printf("reliability: %s: %d readers, %lld reads, %d failures%s%s\n", what, readers, o.reads, o.readFailures,
                o.readFailures ? ", first: " : "", o.readFailures ? o.firstReadFailure.c_str() : "");
}

void ExpectNothingLostOrTorn(const Outcome& o) {
    EXPECT_EQ(o.missing, 0) << o.firstProblem;
    EXPECT_EQ(o.wrong, 0) << o.firstProblem;
    EXPECT_EQ(o.profileMismatches, 0);
    EXPECT_EQ(o.readFailures, 0) << o.firstReadFailure;
}

TEST(ConcurrentWriters, NoUpdateLostAndReadersAlwaysFindEarlierKeys) {
    const zkrel::Scale& scale = zkrel::CurrentScale();
    ASSERT_LE(scale.writers, zkrel::kMaxWriters);
    const Outcome o = RunWriters(scale.writers, scale.writesPerWriter, scale.readers, kPacedReaderPauseMs);
    Print("concurrent writers, paced readers", scale.writers, scale.writesPerWriter, scale.readers, o);
    ExpectNothingLostOrTorn(o);
    EXPECT_EQ(o.writtenKeys, scale.writers * scale.writesPerWriter);
    EXPECT_EQ(o.refusedWrites, 0) << "first status " << o.firstRefusal;
    EXPECT_GT(o.reads, 0);
}

// Readers that never pause keep the file open nearly all the time, and Wine
// will not rename over an open file: writers are refused now and then. What
// they did write must still be there, and no reader may see a torn file. The
// refusals are counted, not failed: they are the price of this platform.
TEST(ConcurrentWriters, ContinuousReadersNeverSeeATornFile) {
    if (!zkrel::FullRun()) GTEST_SKIP() << "full run only: refused writes make it slow";
    const zkrel::Scale& scale = zkrel::CurrentScale();
    const Outcome o = RunWriters(kContinuousWriters, kContinuousWritesPerWriter, scale.readers, kContinuousReaderPauseMs);
    Print("concurrent writers, continuous readers", kContinuousWriters, kContinuousWritesPerWriter, scale.readers, o);
    ExpectNothingLostOrTorn(o);
    EXPECT_GT(o.writtenKeys, 0);
}

}  // namespace
