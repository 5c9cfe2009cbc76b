// A writer killed with TerminateProcess at random points, over and over: each
// time the file must still parse, every key that was not being written must
// hold its value and every other line its bytes, and the key being written
// must hold the value before the interrupted write or the one it was writing.
// What the killed writers leave beside the file, at most one file each, is
// gone after later ordinary writes, and the file is still whole after them.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "board.h"
#include "child_program.h"
#include "ini_sandbox.h"
#include "scale.h"
#include "workload.h"
#include "zksupt.h"

namespace {

using zkrel::SharedBoard;

constexpr char kFile[] = "crash.ini";
constexpr char kLoopSection[] = "Loop";
constexpr char kLoopKey[] = "counter";
// A child that has not written within this time is stuck, not slow.
constexpr auto kFirstWriteTimeout = std::chrono::seconds(30);
// Kills land anywhere in the first few writes after the child's first.
constexpr int kMaxKillDelayMicros = 8000;
// Writes may look for what killed writers left only now and then, so that
// the search costs little: this many leave almost no chance of one that
// never looks.
constexpr int kMostClearingWrites = 400;

struct Line {
    std::string section;
    std::string key;  // empty for comments, blank lines and headers
    std::string value;
    std::string bytes;  // as the file holds it, line end included
};

// A hand-edited file: comments, blank lines, spacing around '=', a mix of
// CRLF and LF, and the written key in the middle of it.
std::vector<Line> Template() {
    std::vector<Line> lines;
    auto raw = [&](const std::string& section, const std::string& bytes) { lines.push_back({section, "", "", bytes}); };
    auto key = [&](const std::string& section, const std::string& k, const std::string& v, const std::string& sep,
                   const std::string& end) { lines.push_back({section, k, v, k + sep + v + end}); };
    raw("", "; agent settings, edited by hand\r\n");
    raw("", "[General]\r\n");
    for (int i = 0; i < 8; ++i) key("General", "general." + std::to_string(i), "value " + std::to_string(i), "=", "\r\n");
    raw("General", "\r\n");
    raw("", std::string("[") + kLoopSection + "]\r\n");
    key(kLoopSection, "before", "kept as it is", " = ", "\r\n");
    key(kLoopSection, kLoopKey, zkrel::LoopValue(0), "=", "\r\n");
    key(kLoopSection, "after", "kept too", "=", "\n");
    raw(kLoopSection, "; a comment after the written key\n");
    raw(kLoopSection, "\n");
    raw("", "[Tail]\n");
    for (int i = 0; i < 24; ++i) key("Tail", "tail." + std::to_string(i), "tail value " + std::to_string(i), "=", "\r\n");
    raw("Tail", "; last line without a line end");
    return lines;
}

std::string Join(const std::vector<Line>& lines) {
    std::string s;
    for (const Line& l : lines) s += l.bytes;
    return s;
}

// Splits after each LF, and after a CR that no LF follows.
std::vector<std::string> SplitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const bool end = bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'));
        if (end) {
            lines.push_back(bytes.substr(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < bytes.size()) lines.push_back(bytes.substr(start));
    return lines;
}

std::string ReadText(const std::string& path, const std::string& section, const std::string& key, int32_t* status) {
    char value[zkrel::kValueBuffer] = {};
    int32_t size = sizeof value;
    *status = SMReadINIPathFileValue(section.c_str(), key.c_str(), SM_INI_TYPE_TEXT, value, &size, nullptr, 0,
                                     path.c_str(), zkrel::kIniFlags);
    return std::string(value, strnlen(value, sizeof value));
}

void SpinMicros(int micros) {
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const LONGLONG ticks = frequency.QuadPart * micros / 1000000;
    do QueryPerformanceCounter(&now);
    while (now.QuadPart - start.QuadPart < ticks);
}

struct Tally {
    int kills = 0;
    int tornFiles = 0;     // lines other than the written key's changed, or the file does not parse
    int lostKeys = 0;      // keys not being written that read back wrong or not at all
    int wrongValues = 0;   // the written key holds neither the old nor the new value
    int writeFailures = 0; // writes the child saw fail
    int stuckChildren = 0; // children that never completed a first write
    std::string firstProblem;

    void Problem(int* counter, const std::string& what) {
        ++*counter;
        if (firstProblem.empty()) firstProblem = "kill " + std::to_string(kills) + ": " + what;
    }
};

// Checks the file after a kill; returns the written key's sequence number.
int64_t CheckAfterKill(const zktest::IniSandbox& ini, const std::vector<Line>& lines, size_t loopLine, int64_t done,
                       int64_t attempt, Tally* tally) {
    const std::optional<std::string> file = ini.Read(kFile);
    if (!file) {
        tally->Problem(&tally->tornFiles, "the file is gone");
        return done;
    }
    const std::string& bytes = *file;
    const std::string path = ini.PathOf(kFile);
    const std::vector<std::string> now = SplitLines(bytes);
    bool torn = now.size() != lines.size();
    for (size_t i = 0; !torn && i < lines.size(); ++i)
        if (i != loopLine && now[i] != lines[i].bytes) torn = true;
    if (torn) tally->Problem(&tally->tornFiles, "lines other than the written key's changed:\n" + bytes);

    int32_t status = 0;
    const std::string value = ReadText(path, kLoopSection, kLoopKey, &status);
    const int64_t n = zkrel::ParseLoopValue(value);
    if (status != SM_STATUS_OK || n < 0 || (n != done && n != attempt))
        tally->Problem(&tally->wrongValues, "the written key holds \"" + value + "\" (status " +
                                                std::to_string(status) + "), expected sequence " +
                                                std::to_string(done) + " or " + std::to_string(attempt));
    for (const Line& line : lines) {
        if (line.key.empty() || line.key == kLoopKey) continue;
        const std::string got = ReadText(path, line.section, line.key, &status);
        if (status != SM_STATUS_OK || got != line.value)
            tally->Problem(&tally->lostKeys, "[" + line.section + "] " + line.key + " reads \"" + got +
                                                 "\" with status " + std::to_string(status));
    }
    return n >= 0 ? n : done;
}

// How many more names the second listing holds than the first.
int FilesAdded(const std::string& before, const std::string& after) {
    return static_cast<int>(std::count(after.begin(), after.end(), '\n') -
                            std::count(before.begin(), before.end(), '\n'));
}

// Writes the loop key through the library, with the values after `from`,
// until the folder lists what it listed before or kMostClearingWrites are
// done; returns how many it wrote.
int WriteUntilListingIs(const zktest::IniSandbox& ini, const std::string& listing, int64_t from) {
    const std::string path = ini.PathOf(kFile);
    int writes = 0;
    while (ini.Listing() != listing && writes < kMostClearingWrites) {
        const std::string value = zkrel::LoopValue(from + writes + 1);
        const int32_t status =
            SMWriteINIPathFileValue(kLoopSection, kLoopKey, SM_INI_TYPE_TEXT, value.c_str(),
                                    static_cast<int32_t>(value.size() + 1), path.c_str(), zkrel::kIniFlags);
        EXPECT_EQ(status, SM_STATUS_OK);
        if (status != SM_STATUS_OK) break;
        ++writes;
    }
    return writes;
}

TEST(CrashSafety, WriterKilledAtRandomPointsLosesNothing) {
    const zkrel::Scale& scale = zkrel::CurrentScale();
    zktest::IniSandbox ini;
    const std::vector<Line> lines = Template();
    size_t loopLine = 0;
    while (lines[loopLine].key != kLoopKey) ++loopLine;
    ini.Write(kFile, Join(lines));
    const std::string path = ini.PathOf(kFile);
    const std::string listingBefore = ini.Listing();

    std::mt19937 random(zkrel::Seed());
    std::uniform_int_distribution<int> delay(0, kMaxKillDelayMicros);
    Tally tally;
    int64_t current = 0;
    int64_t writesSeen = 0;
    int mostLeftovers = 0;  // files beside the INI file after one kill or another
    while (tally.kills < scale.kills) {
        SharedBoard board;
        ASSERT_TRUE(board.valid());
        board->done = current;
        board->attempt = current;
        const zktest::ChildProcess child = zkrel::StartChild({"loop", board.name(), path, kLoopSection, kLoopKey});
        const auto deadline = std::chrono::steady_clock::now() + kFirstWriteTimeout;
        while (board->done.load() == current && board->writeFailures.load() == 0 && child.Running() &&
               std::chrono::steady_clock::now() < deadline)
            Sleep(0);
        if (board->done.load() == current) {
            child.Kill();
            tally.Problem(&tally.stuckChildren, "the child wrote nothing; first write status " +
                                                    std::to_string(board->firstWriteStatus.load()));
            break;
        }
        SpinMicros(delay(random));
        child.Kill();
        ++tally.kills;
        const int64_t done = board->done.load();
        const int64_t attempt = board->attempt.load();
        writesSeen += done - current;
        if (board->writeFailures.load() != 0)
            tally.Problem(&tally.writeFailures,
                          "a write failed with status " + std::to_string(board->firstWriteStatus.load()));
        current = CheckAfterKill(ini, lines, loopLine, done, attempt, &tally);
        mostLeftovers = std::max(mostLeftovers, FilesAdded(listingBefore, ini.Listing()));
        if (tally.tornFiles + tally.lostKeys + tally.wrongValues > 0) break;
    }

    // A killed writer cannot remove its temporary file: each kill may leave
    // one beside the INI file, and later writes take them over or remove
    // them, so that ordinary use never fills the folder.
    const int leftovers = FilesAdded(listingBefore, ini.Listing());
    const int clearingWrites = WriteUntilListingIs(ini, listingBefore, current);
    current += clearingWrites;
    if (clearingWrites > 0) CheckAfterKill(ini, lines, loopLine, current, current, &tally);
    std::printf("reliability: crash safety: %d kills, %lld writes completed, %d torn files, %d lost keys, "
                "%d wrong values, %d failed writes, %d stuck writers (seed %u)\n",
                tally.kills, static_cast<long long>(writesSeen), tally.tornFiles, tally.lostKeys, tally.wrongValues,
                tally.writeFailures, tally.stuckChildren, zkrel::Seed());
    std::printf("reliability: crash safety: up to %d files beside the INI file after a kill, %d at the end, "
                "gone after %d writes\n",
                mostLeftovers, leftovers, clearingWrites);
    EXPECT_LE(std::max(mostLeftovers, leftovers), tally.kills) << "more than one file left by a killed writer";
    EXPECT_EQ(ini.Listing(), listingBefore) << "what killed writers left is still there after " << clearingWrites
                                            << " ordinary writes";
    EXPECT_EQ(tally.kills, scale.kills) << tally.firstProblem;
    EXPECT_EQ(tally.tornFiles, 0) << tally.firstProblem;
    EXPECT_EQ(tally.lostKeys, 0) << tally.firstProblem;
    EXPECT_EQ(tally.wrongValues, 0) << tally.firstProblem;
    EXPECT_EQ(tally.writeFailures, 0) << tally.firstProblem;
    EXPECT_EQ(tally.stuckChildren, 0) << tally.firstProblem;
}

}  // namespace
