// Sixteen threads calling all ten exports at random, on one registry and one
// INI folder: no crash, no status outside each export's documented set, the
// out-values as documented, and at the end nothing left open: every key
// handle, scratch buffer and INI path that the library obtained, and every
// file the support library opened, counted through their import tables.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "import_probe.h"
#include "ini_layout.h"
#include "ini_sandbox.h"
#include "registry_sandbox.h"
#include "scale.h"
#include "snmp_layout.h"
#include "tirn_library.h"
#include "zktirn.h"

namespace {

// ---- The calls ---------------------------------------------------------------

using zktest::kAgentKey;
using zktest::kCommunitiesKey;
using zktest::kListKey;
constexpr uint16_t kMarker16 = 0xBDBD;
constexpr uint32_t kMarker32 = 0xBDBDBDBD;

// The support library's statuses that reach a caller unchanged.
const std::set<int32_t> kWriteStatuses = {0, 7, 280, 281, 282, 283, 284, 285};
const std::set<int32_t> kUnmappedReadStatuses = {280, 282, 284, 285};

std::set<int32_t> Union(std::set<int32_t> a, const std::set<int32_t>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// One call's verdict: the status against the export's documented set, the
// out-values against their rules, and the status against what this healthy
// machine should give (every key and file present and open to us).
struct Verdict {
    const char* name;
    int32_t status;
    bool documented;
    bool outValuesRight;
    bool expected;
};

bool IsLevel(uint32_t level) { return level == 1 || level == 3 || level == 7; }

Verdict CallOne(const zktest::TirnExports& x, std::mt19937& random) {
    static const std::set<int32_t> registration = {0, -1, 272, 300, 301};
    static const std::set<int32_t> registrationGet = {0, 272, 300, 301};
    static const std::set<int32_t> setsStore = Union({-1, 301}, kWriteStatuses);
    static const std::set<int32_t> setsGet = Union({0, -1, 301}, kUnmappedReadStatuses);
    static const std::set<int32_t> levelGet = {0, -1, 271};
    static const std::set<int32_t> levelSet = Union({-1, 271}, kWriteStatuses);
    static const uint32_t levels[] = {0, 1, 2, 3, 7, 8};
    static const uint32_t groups[] = {0, 1, 3, 4, 7};
    auto pick = [&random](const auto& from) { return from[random() % std::size(from)]; };

    switch (random() % 10) {
        case 0:
        case 1:
        case 2: {
            // The registration exports, each with its first flag set to 1 on
            // every path. Two callers may race for one numbered value, so a
            // delete may find it gone: -1 is an expected outcome here.
            uint16_t done = 0, registered = kMarker16;
            const unsigned which = random() % 3;
            const char* name = which == 0 ? "TIRNEnableSNMP" : which == 1 ? "TIRNDisableSNMP" : "TIRNGetSNMPStatus";
            const int32_t s = which == 0   ? x.enableSnmp(&done)
                              : which == 1 ? x.disableSnmp(&done)
                                           : x.getSnmp(&done, &registered);
            const bool outs = done == 1 && (which != 2 || (s == 0 ? registered <= 1 : registered == kMarker16));
            const bool documented = (which == 2 ? registrationGet : registration).count(s) != 0;
            return {name, s, documented, outs, s == 0 || (which != 2 && s == -1)};
        }
        case 3:
        case 4: {
            const auto flag = static_cast<uint16_t>(random() % 3);
            const bool enable = random() % 2 == 0;
            const int32_t s = enable ? x.enableSets(flag) : x.disableSets(flag);
            // The setting is stored from the start, so the existence read finds it.
            return {enable ? "TIRNEnableSNMPSets" : "TIRNDisableSNMPSets", s, setsStore.count(s) != 0, true, s == 0};
        }
        case 5: {
            const auto flag = static_cast<uint16_t>(random() % 3);
            uint16_t value = kMarker16;
            const int32_t s = x.getSets(flag, &value);
            return {"TIRNGetSNMPSetsStatus", s, setsGet.count(s) != 0, s == -1 ? value == kMarker16 : value <= 1,
                    s == 0};
        }
        case 6: {
            uint32_t level = kMarker32;
            const bool null = random() % 8 == 0;
            const int32_t s = x.getAccess(null ? nullptr : &level);
            return {"TIRNSecGetUserAccessPrivLevel", s, levelGet.count(s) != 0,
                    s == 0 ? IsLevel(level) : level == kMarker32, s == (null ? 271 : 0)};
        }
        case 7: {
            const uint32_t level = pick(levels);
            const int32_t s = x.setAccess(level);
            return {"TIRNSecSetUserAccessPrivLevel", s, levelSet.count(s) != 0, true, s == (IsLevel(level) ? 0 : 271)};
        }
        case 8: {
            const uint32_t group = pick(groups);
            uint32_t level = kMarker32;
            const int32_t s = x.getGroup(group, &level);
            return {"TIRNSecGetUserGroupPrivLevel", s, levelGet.count(s) != 0,
                    s == 0 ? IsLevel(level) && level >= group : level == kMarker32, s == (IsLevel(group) ? 0 : 271)};
        }
        default: {
            // Every group's elevation permission is stored as 1.
            const uint32_t group = pick(groups);
            const uint32_t level = pick(levels);
            const int32_t s = x.setGroup(group, level);
            const bool allowed = IsLevel(group) && IsLevel(level) && level >= group;
            return {"TIRNSecSetUserGroupPrivLevel", s, levelSet.count(s) != 0, true, s == (allowed ? 0 : 271)};
        }
    }
}

struct ThreadReport {
    long calls = 0;
    std::map<std::string, std::map<int32_t, long>> statuses;  // export -> status -> count
    std::vector<std::string> problems;
};

void Seed(const zktest::RegistrySandbox& registry, const zktest::IniSandbox& ini) {
    registry.CreateKey(kCommunitiesKey);
    registry.CreateKey(kAgentKey);
    registry.CreateKey(kListKey);
    for (const char* n : {"3", "5", "99"}) registry.SetString(kListKey, n, kAgentKey);
    registry.SetString(kListKey, "Other Agent", "SOFTWARE\\Another\\Agent");
    using namespace zktest;  // the agent's file, section and key names
    ini.Write(kSetsFile, Section(kSetsSection, Entry(kSetsKey, "1")));
    ini.Write(kAccessStaticFile, Section(kAccessSection, Entry(kAccessKey, "poweruser")));
    ini.Write(kAccessDynamicFile, "; dynamic settings\r\n" + Section(kAccessSection, ""));
    std::string permissions;
    for (const AgentGroup& g : kAgentGroups) permissions += Entry(g.permissionKey, "1");
    ini.Write(kGroupStaticFile, Section(kPermissionSection, permissions));
    ini.Write(kGroupDynamicFile, Section(kGroupSection, ""));
}

TEST(Threads, MixedCallsOfAllTenExportsLeaveNothingOpen) {
    const zkrel::Scale& scale = zkrel::CurrentScale();
    zktest::RegistrySandbox registry;
    zktest::IniSandbox ini;
    Seed(registry, ini);

    const zktest::TirnLibrary library;
    ASSERT_TRUE(library) << library.error();
    // Counts only: the threads make far too many calls to keep each one.
    std::optional<zktest::ImportProbe> probe(std::in_place, library.module(), zktest::ImportProbe::Detail::CountsOnly);
    probe->WatchSupportFiles(GetModuleHandleA("zksupt64.dll"));
    using zktest::Api;
    ASSERT_TRUE(probe->Watches(Api::OpenKey) && probe->Watches(Api::CloseKey) && probe->Watches(Api::Alloc) &&
                probe->Watches(Api::MakePath) && probe->Watches(Api::Free))
        << "zktirn64.dll no longer imports the functions this test counts";
    ASSERT_TRUE(probe->WatchesSupportFiles()) << "zksupt64.dll no longer imports the file functions this test counts";

    const zktest::TirnExports& exports = library.exports();
    std::vector<ThreadReport> reports(static_cast<size_t>(scale.threads));
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < scale.threads; ++t) {
            threads.emplace_back([&, t] {
                std::mt19937 random(zkrel::Seed() * 31u + static_cast<unsigned>(t));
                ThreadReport& report = reports[static_cast<size_t>(t)];
                for (int i = 0; i < scale.callsPerThread; ++i) {
                    const Verdict v = CallOne(exports, random);
                    ++report.calls;
                    ++report.statuses[v.name][v.status];
                    if (report.problems.size() < 5 && !(v.documented && v.outValuesRight && v.expected))
                        report.problems.push_back(std::string(v.name) + " returned " + std::to_string(v.status) +
                                                  (v.documented ? "" : " (undocumented)") +
                                                  (v.outValuesRight ? "" : " with wrong out-values") +
                                                  (v.expected ? "" : " (unexpected here)"));
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
    }
    const int keysOpened = probe->KeysOpened(), keysOpen = probe->OpenHandles(), strayCloses = probe->StrayCloses();
    const int blocksObtained = probe->BlocksObtained(), blocksLive = probe->LiveBlocks(),
              strayFrees = probe->StrayFrees();
    const int filesOpened = probe->FilesOpened(), filesOpen = probe->OpenFiles();
    probe.reset();

    long calls = 0;
    std::map<std::string, std::map<int32_t, long>> statuses;
    std::vector<std::string> problems;
    for (const ThreadReport& r : reports) {
        calls += r.calls;
        for (const auto& [name, counts] : r.statuses)
            for (const auto& [status, n] : counts) statuses[name][status] += n;
        problems.insert(problems.end(), r.problems.begin(), r.problems.end());
    }
    std::printf("reliability: threads: %d threads x %d calls = %ld calls; %d key handles, %d buffers and paths, "
                "%d support-library files opened; left open at the end: %d key handles, %d buffers and paths, "
                "%d files\n",
                scale.threads, scale.callsPerThread, calls, keysOpened, blocksObtained, filesOpened, keysOpen,
                blocksLive, filesOpen);
    std::printf("reliability: threads:   each export's calls by the status they returned, as status:calls "
                "(0 success; the others as zktirn.h documents them)\n");
    for (const auto& [name, counts] : statuses) {
        std::string line;
        for (const auto& [status, n] : counts) line.append(" ").append(std::to_string(status)).append(":").append(std::to_string(n));
        std::printf("reliability: threads:   %-30s%s\n", name.c_str(), line.c_str());
    }

    EXPECT_EQ(calls, static_cast<long>(scale.threads) * scale.callsPerThread);
    EXPECT_TRUE(problems.empty()) << problems.size() << " calls went wrong, first: " << problems.front();
    EXPECT_EQ(keysOpen, 0) << "key handles left open";
    EXPECT_EQ(blocksLive, 0) << "scratch buffers or INI paths left allocated";
    EXPECT_EQ(filesOpen, 0) << "support-library files left open";
    EXPECT_EQ(strayCloses, 0) << "keys closed twice or never opened";
    EXPECT_EQ(strayFrees, 0) << "blocks freed twice or never obtained";
    EXPECT_GT(keysOpened, 0);
    EXPECT_GT(blocksObtained, 0);
    EXPECT_GT(filesOpened, 0);

    // The registry and the files are still what the library can work on: the
    // other agent's value is untouched, and each setting reads back.
    DWORD type = 0;
    std::vector<unsigned char> data;
    ASSERT_TRUE(registry.GetValue(kListKey, "Other Agent", &type, &data));
    EXPECT_EQ(std::string(data.begin(), data.end()), std::string("SOFTWARE\\Another\\Agent") + '\0');
    uint16_t done = 0, registered = kMarker16, sets = kMarker16;
    EXPECT_EQ(exports.getSnmp(&done, &registered), 0);
    EXPECT_EQ(exports.getSets(0, &sets), 0);
    uint32_t level = 0;
    EXPECT_EQ(exports.getAccess(&level), 0);
    EXPECT_TRUE(IsLevel(level));
}

}  // namespace
