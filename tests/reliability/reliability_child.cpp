// The child processes of the reliability tests. Each mode works on one INI
// file through the support library and reports through a shared board:
//
//   reliability_child loop   BOARD PATH SECTION KEY     writes the key over and over until killed
//   reliability_child writer BOARD PATH WRITER COUNT    writes COUNT new keys into its own section
//   reliability_child reader BOARD PATH WRITERS SEED    reads keys known to exist until told to stop
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "board.h"
#include "workload.h"
#include "zksupt.h"

namespace {

using zkrel::Board;
using zkrel::SharedBoard;

constexpr int kUsage = 2;
constexpr int kNoBoard = 3;
constexpr int kFailures = 4;
constexpr int kWriteAttempts = 20;

int32_t WriteText(const std::string& path, const std::string& section, const std::string& key,
                  const std::string& value) {
    return SMWriteINIPathFileValue(section.c_str(), key.c_str(), SM_INI_TYPE_TEXT, value.c_str(),
                                   static_cast<int32_t>(value.size() + 1), path.c_str(), zkrel::kIniFlags);
}

void RecordWriteFailure(Board* board, int32_t status) {
    board->writeFailures.fetch_add(1);
    int32_t none = 0;
    board->firstWriteStatus.compare_exchange_strong(none, status);
}

void WaitForGo(Board* board) {
    while (board->go.load() == 0) Sleep(1);
}

// Continues the parent's sequence: the first value written is done + 1.
[[noreturn]] void LoopWriter(Board* board, const std::string& path, const std::string& section,
                             const std::string& key) {
    for (int64_t n = board->done.load() + 1;; ++n) {
        board->attempt.store(n);
        const int32_t status = WriteText(path, section, key, zkrel::LoopValue(n));
        if (status == SM_STATUS_OK)
            board->done.store(n);
        else
            RecordWriteFailure(board, status);
    }
}

int Writer(Board* board, const std::string& path, int writer, int count) {
    WaitForGo(board);
    const std::string section = zkrel::WriterSection(writer);
    for (int i = 0; i < count; ++i) {
        // A refused write wrote nothing and says so; the writer tries again,
        // as a caller would, so that its keys stay contiguous.
        int32_t status = SM_STATUS_OK;
        for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
            status = WriteText(path, section, zkrel::WriterKey(i), zkrel::WriterValue(writer, i));
            if (status == SM_STATUS_OK) break;
            RecordWriteFailure(board, status);
        }
        if (status != SM_STATUS_OK) return kFailures;
        board->progress[writer].store(i + 1);
    }
    return 0;
}

// Whether the key reads back as expected; a failure is reported to the board.
bool ReadsBack(const SharedBoard& board, const std::string& path, const std::string& section,
               const std::string& key, const std::string& expected) {
    char value[zkrel::kValueBuffer] = {};
    int32_t size = sizeof value;
    const int32_t status = SMReadINIPathFileValue(section.c_str(), key.c_str(), SM_INI_TYPE_TEXT, value, &size,
                                                  nullptr, 0, path.c_str(), zkrel::kIniFlags);
    board->reads.fetch_add(1);
    if (status == SM_STATUS_OK && expected == value) return true;
    char what[sizeof board->firstReadFailure];
    std::snprintf(what, sizeof what, "[%s] %s: status %d, read \"%.*s\", expected \"%s\"", section.c_str(),
                  key.c_str(), static_cast<int>(status), static_cast<int>(strnlen(value, sizeof value)), value,
                  expected.c_str());
    board.ReportReadFailure(what);
    return false;
}

// Each round reads a seeded key and keys that writers had finished before
// the round began: every one of them must be there.
int Reader(const SharedBoard& board, const std::string& path, int writers, unsigned seed) {
    std::mt19937 random(seed);
    WaitForGo(board.get());
    while (board->stop.load() == 0) {
        int64_t finished[zkrel::kMaxWriters] = {};
        for (int w = 0; w < writers; ++w) finished[w] = board->progress[w].load();
        const int s = static_cast<int>(random() % zkrel::kSeedKeys);
        ReadsBack(board, path, zkrel::kSeedSection, zkrel::SeedKey(s), zkrel::SeedValue(s));
        for (int k = 0; k < 4; ++k) {
            const int w = static_cast<int>(random() % static_cast<unsigned>(writers));
            if (finished[w] == 0) continue;
            const int i = static_cast<int>(random() % static_cast<uint64_t>(finished[w]));
            ReadsBack(board, path, zkrel::WriterSection(w), zkrel::WriterKey(i), zkrel::WriterValue(w, i));
        }
        if (const int32_t pause = board->readerPauseMs.load(); pause > 0) Sleep(static_cast<DWORD>(pause));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: reliability_child loop|writer|reader BOARD PATH ARG ARG\n");
        return kUsage;
    }
    const std::string mode = argv[1];
    const SharedBoard board(argv[2]);
    if (!board.valid()) return kNoBoard;
    const std::string path = argv[3];
    if (mode == "loop") LoopWriter(board.get(), path, argv[4], argv[5]);
    if (mode == "writer") return Writer(board.get(), path, std::atoi(argv[4]), std::atoi(argv[5]));
    if (mode == "reader")
        return Reader(board, path, std::atoi(argv[4]), static_cast<unsigned>(std::strtoul(argv[5], nullptr, 10)));
    return kUsage;
}
