// Writers in several processes on one INI file, each adding its own keys,
// while readers in other processes keep reading keys that are known to be
// there, and this process reads the file's bytes without the support
// library: no writer may lose another's update, and no reader may see a
// file that does not parse or lacks a key written before its read began.
// Nothing but the file is left in its folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "board.h"
#include "child_program.h"
#include "ini_document.h"
#include "ini_sandbox.h"
#include "scale.h"
#include "unix_view.h"
#include "workload.h"
#include "zksupt.h"

namespace {

using zkrel::SharedBoard;
using zktest::ChildProcess;

constexpr char kFile[] = "shared.ini";
constexpr DWORD kWriterTimeoutMs = 280000;
constexpr DWORD kReaderTimeoutMs = 30000;
// Under Wine a rename opens the file it replaces without sharing for a
// moment, so a plain open can meet a sharing violation: retried as the
// library does.
constexpr int kRawOpenAttempts = 100;
// Readers that pause between rounds of reads, as configuration readers do,
// and readers that read without a pause.
constexpr int kPacedReaderPauseMs = 10;
constexpr int kContinuousReaderPauseMs = 0;
constexpr int kContinuousWriters = 4;
constexpr int kContinuousWritesPerWriter = 50;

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
    // This process's reads of the bytes, without the support library.
    int rawReads = 0;
    int rawReadFailures = 0;
    std::string firstRawProblem;
    int openConflicts = 0;     // opens met by a sharing violation and retried
    bool seedBytesKept = false;  // the file still starts with the seeded bytes
    std::string leftBehind;      // the INI folder's listing at the end
    double seconds = 0;
};

// The file's bytes as a reader outside the library gets them.
std::optional<std::string> ReadRaw(const std::string& path, Outcome* out) {
    for (int attempt = 0; attempt < kRawOpenAttempts; ++attempt) {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error != ERROR_SHARING_VIOLATION) return std::nullopt;
            ++out->openConflicts;
            Sleep(1);
            continue;
        }
        std::string bytes(GetFileSize(h, nullptr), '\0');
        DWORD got = 0;
        const BOOL ok = ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
        CloseHandle(h);
        if (!ok || got != bytes.size()) return std::nullopt;
        return bytes;
    }
    return std::nullopt;
}

// One read of the bytes while the writers run: the seeded part is whole and
// the last key each writer had finished before the read began is there, and
// so is one earlier key picked at random.
void CheckRawRead(const std::string& path, const SharedBoard& board, int writers, std::mt19937& random,
                  Outcome* out) {
    int64_t finished[zkrel::kMaxWriters] = {};
    for (int w = 0; w < writers; ++w) finished[w] = board->progress[w].load();
    ++out->rawReads;
    auto problem = [&](const std::string& what) {
        if (out->rawReadFailures++ == 0) out->firstRawProblem = what;
    };
    const std::optional<std::string> bytes = ReadRaw(path, out);
    if (!bytes) return problem("cannot read the file: error " + std::to_string(GetLastError()));
    if (!bytes->starts_with(SeedFile())) return problem("the seeded part changed");
    for (int w = 0; w < writers; ++w) {
        if (finished[w] == 0) continue;
        const int last = static_cast<int>(finished[w] - 1);
        const int earlier = static_cast<int>(random() % static_cast<unsigned>(finished[w]));
        for (const int i : {last, earlier}) {
            const zkini::FindResult found = zkini::FindValue(*bytes, zkrel::WriterSection(w), zkrel::WriterKey(i));
            if (found.status != zkini::FindStatus::Found || found.stored != zkrel::WriterValue(w, i))
                return problem("[" + zkrel::WriterSection(w) + "] " + zkrel::WriterKey(i) + " missing or wrong after "
                               + std::to_string(finished[w]) + " writes");
        }
    }
}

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

// How writer w spells the file's path: by default as the test does.
using Spelling = std::function<std::string(const std::string& path, int writer)>;

// Starts the readers, then the writers, lets them all go at once, and checks
// the file when the writers are done.
Outcome RunWriters(int writers, int writesPerWriter, int readers, int readerPauseMs, const Spelling& spell = {}) {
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
        readerProcesses.push_back(zkrel::StartChild(
            {"reader", board.name(), path, std::to_string(writers), std::to_string(zkrel::Seed() + static_cast<unsigned>(r))}));
    for (int w = 0; w < writers; ++w)
        writerProcesses.push_back(
            zkrel::StartChild({"writer", board.name(), spell ? spell(path, w) : path, std::to_string(w),
                               std::to_string(writesPerWriter)}));
    std::mt19937 random(zkrel::Seed() + static_cast<unsigned>(readers));
    const auto start = std::chrono::steady_clock::now();
    board->go = 1;
    auto running = [&] {
        for (const ChildProcess& writer : writerProcesses)
            if (writer.Running()) return true;
        return false;
    };
    const ULONGLONG deadline = GetTickCount64() + kWriterTimeoutMs;
    while (running() && GetTickCount64() < deadline) {
        CheckRawRead(path, board, writers, random, &out);
        Sleep(static_cast<DWORD>(readerPauseMs));
    }
    for (const ChildProcess& writer : writerProcesses) {
        DWORD code = 0;
        if (!writer.Wait(0, &code) || code != 0) ++out.writersGivenUp;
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
    const std::optional<std::string> bytes = ini.Read(kFile);
    out.seedBytesKept = bytes && bytes->starts_with(SeedFile());
    out.leftBehind = ini.Listing();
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
    std::printf("reliability: %s: %d reads of the bytes, %d failures, %d opens retried after a sharing violation\n",
                what, o.rawReads, o.rawReadFailures, o.openConflicts);
}

void ExpectNothingLostOrTorn(const Outcome& o) {
    EXPECT_EQ(o.missing, 0) << o.firstProblem;
    EXPECT_EQ(o.wrong, 0) << o.firstProblem;
    EXPECT_EQ(o.profileMismatches, 0);
    EXPECT_EQ(o.readFailures, 0) << o.firstReadFailure;
    EXPECT_EQ(o.rawReadFailures, 0) << o.firstRawProblem;
    EXPECT_TRUE(o.seedBytesKept);
    EXPECT_EQ(o.leftBehind, std::string(kFile) + "\n");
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
    EXPECT_GT(o.rawReads, 0);
}

// One file by four spellings meets one lock: the drive letter, the Z: drive
// that Wine maps to the Unix root, the \\?\ form, and other letter case.
// Every key whose write returned 0 is there, and every write returned 0.
TEST(ConcurrentWriters, FourSpellingsOfOneFileLoseNoUpdate) {
    constexpr int kSpellings = 4;
    const zkrel::Scale& scale = zkrel::CurrentScale();
    const Spelling spell = [](const std::string& path, int writer) -> std::string {
        switch (writer % kSpellings) {
            case 1: return zktest::ZDriveSpellingOf(path).value_or("(not under Wine)");
            case 2: return "\\\\?\\" + path;
            case 3: {
                std::string upper = path;
                std::transform(upper.begin(), upper.end(), upper.begin(),
                               [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
                return upper;
            }
            default: return path;
        }
    };
    const Outcome o = RunWriters(kSpellings, scale.writesPerWriter, scale.readers, kPacedReaderPauseMs, spell);
    Print("four spellings of one file", kSpellings, scale.writesPerWriter, scale.readers, o);
    ExpectNothingLostOrTorn(o);
    EXPECT_EQ(o.writtenKeys, kSpellings * scale.writesPerWriter);
    EXPECT_EQ(o.refusedWrites, 0) << "first status " << o.firstRefusal;
}

// Readers that never pause open the file again and again, and Wine will not
// rename over an open file. Readers that use the library keep off the file
// while a writer holds the folder's lock, so no write may be refused, and no
// reader may see a torn file.
TEST(ConcurrentWriters, ContinuousReadersRefuseNoWriteAndNeverSeeATornFile) {
    const zkrel::Scale& scale = zkrel::CurrentScale();
    const Outcome o = RunWriters(kContinuousWriters, kContinuousWritesPerWriter, scale.readers, kContinuousReaderPauseMs);
    Print("concurrent writers, continuous readers", kContinuousWriters, kContinuousWritesPerWriter, scale.readers, o);
    ExpectNothingLostOrTorn(o);
    EXPECT_EQ(o.refusedWrites, 0) << "first status " << o.firstRefusal;
    EXPECT_EQ(o.writtenKeys, kContinuousWriters * kContinuousWritesPerWriter);
}

}  // namespace
