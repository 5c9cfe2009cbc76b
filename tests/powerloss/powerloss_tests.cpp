// Power loss, in the manner of SQLite's crash tests and ALICE: a workload of
// writes runs through the real zksupt64.dll on real files, with every file
// operation it makes recorded through the DLL's import table
// (recorder.h); then every state that a power loss can leave after each
// prefix of those operations is built under each persistence model of the
// table below, and each state is checked. What the models allow:
// - data: bytes written before a flush of their file are durable; each
//   sector (512 or 4096 bytes) of a later write may have persisted, been
//   lost or been zeroed;
// - metadata, one ordered log: creates, renames and deletes persist in the
//   order made, and a flush of any file or folder forces all made before it;
// - metadata, POSIX: each persists once the folder it changed is flushed;
//   the unflushed ones persist in any combination (a file's flush never
//   persists its name; one rename is atomic);
// - metadata, FAT: a folder's flush persists nothing; a file's flush
//   persists its own entry and those of the folders above it; the rest
//   persist in any combination. The FAT models' workloads run with the
//   volume reported as FAT32 to the library, through its import table.
// crash_states.h says how the sector choices are bounded. The checks:
// - the INI file is one complete version: the one before the workload or one
//   a write of it produced, never torn; missing only while no write to it has
//   returned 0 and it did not exist before;
// - every write that returned 0 before the loss survives: the file holds its
//   version or a later one;
// - the next write from that state succeeds and builds on it, and leaves
//   nothing beside the INI file (next_write.h).
// Each model and case prints how many crash states it built (a state at one
// crash point; the same bytes on disk at several points count once as laid
// out) and how many held.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "crash_states.h"
#include "file_bytes.h"
#include "ini_sandbox.h"
#include "next_write.h"
#include "operation_log.h"
#include "recorder.h"
#include "reported_file_system.h"
#include "zksupt.h"

namespace {

using zkpl::DiskState;
using zkpl::MetadataRule;
using zkpl::Model;

constexpr char kSection[] = "s";
constexpr uint16_t kQuotes = SM_INI_PROFILE_QUOTES;
// The failing states a report shows, of each model and case.
constexpr std::size_t kStatesShown = 3;

const Model kModels[] = {
    {"512-byte sectors, one ordered log", 512, MetadataRule::OrderedLog},
    {"4096-byte sectors, one ordered log", 4096, MetadataRule::OrderedLog},
    {"512-byte sectors, POSIX", 512, MetadataRule::Posix},
    {"4096-byte sectors, POSIX", 4096, MetadataRule::Posix},
    {"512-byte sectors, FAT", 512, MetadataRule::Fat},
    {"4096-byte sectors, FAT", 4096, MetadataRule::Fat},
};

// What the library is told of the volume it writes on, for a model: the
// machine's own answer (NTFS under Wine), or FAT32 for the FAT models.
const wchar_t* ReportedFileSystemFor(const Model& model) {
    return model.metadata == MetadataRule::Fat ? L"FAT32" : nullptr;
}

// A value of n letters that differs from every other length's.
std::string ValueOf(std::size_t n) {
    std::string v(n, 'a');
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<char>('a' + (i * 7 + n) % 26);
    return v;
}

struct Step {
    const char* key;
    std::size_t length;  // of the value; 0: remove the key
};

struct Case {
    const char* name;
    const char* folder;                 // the INI folder under the root
    bool folderExists;
    std::optional<std::string> initial;  // the INI file at the start
    std::vector<Step> writes;
};

// A failed case names itself, not its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string kAgentFile = "; agent settings\r\n[s]\r\nk=" + ValueOf(250) + "\r\nother=kept\r\n";
const std::string kTwoKeys = "[s]\r\nk=" + ValueOf(600) + "\r\nr=" + ValueOf(300) + "\r\n";

const Case kCases[] = {
    // About 300 B, then 5000, 100 and 4200: across 512 and 4096 both ways.
    {"grow_and_shrink", "ini", true, kAgentFile, {{"k", 4950}, {"k", 40}, {"k", 4150}}},
    {"removal", "ini", true, kTwoKeys, {{"r", 0}, {"k", 1000}}},
    {"missing_file", "ini", true, std::nullopt, {{"k", 100}, {"k", 700}}},
    {"missing_folder", "new\\ini", false, std::nullopt, {{"k", 100}, {"k", 3000}}},
};

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The workload, recorded: its log and the INI file's versions, the first
// being the one before it.
struct Recording {
    zkpl::Log log;
    std::vector<std::optional<std::string>> versions;
    std::vector<std::string> unmodelled;
};

Recording Record(const Case& c, const std::string& root, const wchar_t* reportedFileSystem) {
    Recording r;
    std::optional<zktest::ReportedFileSystem> volume;
    if (reportedFileSystem != nullptr) volume.emplace(reportedFileSystem);
    std::filesystem::create_directories(root);
    const std::string folder = root + "\\" + c.folder;
    if (c.folderExists) {
        std::filesystem::create_directories(folder);
        const int ini = r.log.AddInitial(0, Wide(c.folder), true);
        if (c.initial) {
            std::ofstream(folder + "\\t.ini", std::ios::binary) << *c.initial;
            r.log.AddInitial(ini, L"t.ini", false, *c.initial);
        }
    }
    const std::string path = folder + "\\t.ini";
    r.versions.push_back(zktest::FileBytes(path));
    zkpl::Recorder recorder(GetModuleHandleA("zksupt64.dll"), Wide(root), r.log);
    for (const Step& step : c.writes) {
        const std::string value = ValueOf(step.length);
        const int32_t status =
            step.length == 0
                ? SMWriteINIPathFileValue(kSection, step.key, SM_INI_TYPE_TEXT, nullptr, 0, path.c_str(), kQuotes)
                : SMWriteINIPathFileValue(kSection, step.key, SM_INI_TYPE_TEXT, value.c_str(),
                                          static_cast<int32_t>(value.size() + 1), path.c_str(), kQuotes);
        recorder.Returned(status);
        r.versions.push_back(zktest::FileBytes(path));
    }
    r.unmodelled = recorder.Unmodelled();
    return r;
}

std::wstring IniPathOf(const Case& c) { return Wide(c.folder) + L"\\t.ini"; }

// What is wrong with the INI file of a state left after `acknowledged` writes
// returned 0; empty when nothing.
std::string JudgeIni(const DiskState& state, const Case& c, const Recording& r, std::size_t acknowledged) {
    const std::wstring ini = IniPathOf(c);
    const zkpl::DiskEntry* found = nullptr;
    for (const zkpl::DiskEntry& e : state)
        if (e.path == ini && !e.folder) found = &e;
    if (found == nullptr) {
        return acknowledged == 0 && !r.versions.front() ? std::string()
                                                        : "the INI file is missing after " +
                                                              std::to_string(acknowledged) + " writes returned 0";
    }
    std::optional<std::size_t> version;
    for (std::size_t v = 0; v < r.versions.size(); ++v)
        if (r.versions[v] == found->bytes) version = v;
    if (!version) return "the INI file is torn: " + std::to_string(found->bytes.size()) + " B of no version";
    if (*version < acknowledged)
        return "the INI file holds version " + std::to_string(*version) + " after " + std::to_string(acknowledged) +
               " writes returned 0";
    return {};
}

std::string Summary(const DiskState& state) {
    std::string s;
    for (const zkpl::DiskEntry& e : state) {
        s += std::string(e.path.begin(), e.path.end());
        s += e.folder ? "\\ " : " (" + std::to_string(e.bytes.size()) + " B) ";
    }
    return s.empty() ? "nothing" : s;
}

struct Tally {
    std::size_t built = 0;
    std::size_t laidOut = 0;
    std::size_t held = 0;
    std::vector<std::string> failures;
};

class PowerLoss : public ::testing::TestWithParam<Case> {
protected:
    zktest::IniSandbox sandbox_;
};

// The workload recorded as the library writes on a volume it is told is
// reportedFileSystem (null: the machine's own), in a folder of its own.
void RecordWorkload(const Case& c, const std::string& root, const wchar_t* reportedFileSystem, Recording& out) {
    out = Record(c, root, reportedFileSystem);
    ASSERT_TRUE(out.unmodelled.empty()) << out.unmodelled.front();
    for (std::size_t w = 1; w < out.versions.size(); ++w)
        ASSERT_TRUE(out.versions[w]) << "write " << w << " made no file";
    for (const zkpl::Op& op : out.log.ops) {
        if (op.kind == zkpl::OpKind::Returned) {
            ASSERT_EQ(op.status, SM_STATUS_OK) << "the workload's writes succeed";
        }
    }
}

TEST_P(PowerLoss, EveryCrashStateHoldsTheLastAcknowledgedWrite) {
    const Case& c = GetParam();
    ASSERT_NE(GetModuleHandleA("zksupt64.dll"), nullptr);
    std::map<const wchar_t*, Recording> recordings;
    for (const Model& model : kModels) {
        const wchar_t* reported = ReportedFileSystemFor(model);
        if (recordings.count(reported) != 0) continue;
        const std::string root = sandbox_.root() + "\\work" + std::to_string(recordings.size());
        ASSERT_NO_FATAL_FAILURE(RecordWorkload(c, root, reported, recordings[reported]));
    }

    const zkpl::NextWrite next{IniPathOf(c), kSection, "after", "the power came back"};
    // The next write's verdict on each state laid out, by its key: shared by
    // the models, which leave many of the same states.
    std::map<std::string, std::string> verdicts;
    int laidOut = 0;
    for (const Model& model : kModels) {
        SCOPED_TRACE(model.name);
        const Recording& r = recordings.at(ReportedFileSystemFor(model));
        Tally tally;
        std::set<std::string> laidOutHere;
        std::size_t acknowledged = 0;
        const std::size_t n = r.log.ops.size();
        for (std::size_t done = 0; done <= n; ++done) {
            if (done > 0 && r.log.ops[done - 1].kind == zkpl::OpKind::Returned) ++acknowledged;
            // Just before a write returns, the disk is as just after: the
            // crash point after it is the one that asks more.
            if (done < n && r.log.ops[done].kind == zkpl::OpKind::Returned) continue;
            zkpl::ForEachCrashState(r.log, done, model, [&](const DiskState& state) {
                ++tally.built;
                const std::string key = zkpl::KeyOf(state);
                laidOutHere.insert(key);
                auto verdict = verdicts.find(key);
                if (verdict == verdicts.end()) {
                    const std::string root = sandbox_.root() + "\\state" + std::to_string(++laidOut);
                    verdict = verdicts.emplace(key, zkpl::CheckNextWrite(state, root, next)).first;
                }
                std::string why = JudgeIni(state, c, r, acknowledged);
                if (why.empty()) why = verdict->second;
                if (why.empty()) {
                    ++tally.held;
                } else if (tally.failures.size() < kStatesShown) {
                    const std::string after = done == 0 ? "before any operation" : "after " + zkpl::Describe(r.log, done - 1);
                    tally.failures.push_back(after + ": " + Summary(state) + ": " + why);
                }
            });
        }
        tally.laidOut = laidOutHere.size();
        std::printf("powerloss: %s, %s: %zu crash states built (%zu distinct on disk), %zu held\n", c.name,
                    model.name, tally.built, tally.laidOut, tally.held);
        std::fflush(stdout);
        std::string shown;
        for (const std::string& f : tally.failures) shown += "\n  " + f;
        EXPECT_EQ(tally.held, tally.built) << "states that did not hold, the first of them:" << shown;
    }
}

INSTANTIATE_TEST_SUITE_P(Writes, PowerLoss, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
