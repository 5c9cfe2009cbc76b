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
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "iat_patch.h"
#include "ini_sandbox.h"
#include "registry_sandbox.h"
#include "scale.h"
#include "test_module.h"
#include "zksupt.h"
#include "zktirn.h"

namespace {

// ---- Counting through the import tables ------------------------------------

// What is live, by kind. A release of something never acquired counts too:
// it means a double close or a stray pointer.
class Tracker {
public:
    enum Kind { Key, Block, File, kKinds };

    void Acquire(Kind kind, const void* handle) {
        std::lock_guard lock(mutex_);
        if (!live_[kind].insert(handle).second) ++doubleAcquires_[kind];
        ++acquired_[kind];
    }
    // Strict: the handle must be live. Loose: untracked handles are someone
    // else's (CloseHandle closes more than files).
    void Release(Kind kind, const void* handle, bool strict) {
        std::lock_guard lock(mutex_);
        if (live_[kind].erase(handle) == 0 && strict) ++strayReleases_[kind];
    }
    size_t Live(Kind kind) const {
        std::lock_guard lock(mutex_);
        return live_[kind].size();
    }
    long Acquired(Kind kind) const {
        std::lock_guard lock(mutex_);
        return acquired_[kind];
    }
    long Stray(Kind kind) const {
        std::lock_guard lock(mutex_);
        return strayReleases_[kind] + doubleAcquires_[kind];
    }

private:
    mutable std::mutex mutex_;
    std::unordered_set<const void*> live_[kKinds];
    long acquired_[kKinds] = {};
    long strayReleases_[kKinds] = {};
    long doubleAcquires_[kKinds] = {};
};

Tracker& Tracked() {
    static Tracker tracker;
    return tracker;
}

// The real functions, filled in from the patches before any thread starts.
struct Real {
    decltype(&RegOpenKeyExA) open = nullptr;
    decltype(&RegCreateKeyExA) create = nullptr;
    decltype(&RegCloseKey) close = nullptr;
    decltype(&SMAllocMem) alloc = nullptr;
    decltype(&SMMakePathFileNameByPIDAndType) makePath = nullptr;
    decltype(&SMFreeMem) free = nullptr;
    decltype(&CreateFileW) createFileW = nullptr;
    decltype(&CreateFileA) createFileA = nullptr;
    decltype(&CloseHandle) closeHandle = nullptr;
};
Real& Originals() {
    static Real real;
    return real;
}

LSTATUS WINAPI CountedOpen(HKEY root, LPCSTR path, DWORD options, REGSAM access, PHKEY key) {
    const LSTATUS status = Originals().open(root, path, options, access, key);
    if (status == ERROR_SUCCESS) Tracked().Acquire(Tracker::Key, *key);
    return status;
}

LSTATUS WINAPI CountedCreate(HKEY root, LPCSTR path, DWORD reserved, LPSTR cls, DWORD options, REGSAM access,
                             const LPSECURITY_ATTRIBUTES security, PHKEY key, LPDWORD disposition) {
    const LSTATUS status = Originals().create(root, path, reserved, cls, options, access, security, key, disposition);
    if (status == ERROR_SUCCESS) Tracked().Acquire(Tracker::Key, *key);
    return status;
}

LSTATUS WINAPI CountedClose(HKEY key) {
    Tracked().Release(Tracker::Key, key, true);
    return Originals().close(key);
}

void* CountedAlloc(uint32_t bytes) {
    void* block = Originals().alloc(bytes);
    if (block != nullptr) Tracked().Acquire(Tracker::Block, block);
    return block;
}

char* CountedMakePath(int32_t product, int32_t type, const char* extension, const char* name) {
    char* path = Originals().makePath(product, type, extension, name);
    if (path != nullptr) Tracked().Acquire(Tracker::Block, path);
    return path;
}

void CountedFree(void* block) {
    Tracked().Release(Tracker::Block, block, true);
    Originals().free(block);
}

HANDLE WINAPI CountedCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE templateFile) {
    HANDLE file = Originals().createFileW(name, access, share, security, disposition, flags, templateFile);
    if (file != INVALID_HANDLE_VALUE) Tracked().Acquire(Tracker::File, file);
    return file;
}

HANDLE WINAPI CountedCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE templateFile) {
    HANDLE file = Originals().createFileA(name, access, share, security, disposition, flags, templateFile);
    if (file != INVALID_HANDLE_VALUE) Tracked().Acquire(Tracker::File, file);
    return file;
}

BOOL WINAPI CountedCloseHandle(HANDLE handle) {
    Tracked().Release(Tracker::File, handle, false);
    return Originals().closeHandle(handle);
}

// Patches a slot only where the module imports the function: a library that
// never calls RegCreateKeyExA, say, has no slot for it.
template <typename Fn>
void Patch(std::vector<std::unique_ptr<zktest::ImportPatch>>* patches, HMODULE module, const char* dll,
           const char* function, Fn* replacement, Fn** original) {
    if (zktest::FindImportSlots(module, dll, function).empty()) return;
    patches->push_back(std::make_unique<zktest::ImportPatch>(module, dll, function, replacement));
    *original = patches->back()->original<Fn*>();
}

// ---- The calls ---------------------------------------------------------------

constexpr char kCommunities[] = "SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\ValidCommunities";
constexpr char kList[] = "SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\ExtensionAgents";
constexpr char kAgent[] = "SOFTWARE\\Quor Computer Corporation\\Kelvatrone\\Mirelstack\\SNMP Agent\\CurrentVersion";
constexpr char kNamed[] = "SysMgmtMirelstack";
constexpr uint16_t kMarker16 = 0xBDBD;
constexpr uint32_t kMarker32 = 0xBDBDBDBD;

// The support library's statuses that reach a caller unchanged.
const std::set<int32_t> kWriteStatuses = {0, 7, 280, 281, 282, 283, 284, 285};
const std::set<int32_t> kUnmappedReadStatuses = {280, 282, 284, 285};

std::set<int32_t> Union(std::set<int32_t> a, const std::set<int32_t>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

struct Exports {
    decltype(&TIRNDisableSNMP) disableSnmp;
    decltype(&TIRNDisableSNMPSets) disableSets;
    decltype(&TIRNEnableSNMP) enableSnmp;
    decltype(&TIRNEnableSNMPSets) enableSets;
    decltype(&TIRNGetSNMPSetsStatus) getSets;
    decltype(&TIRNGetSNMPStatus) getSnmp;
    decltype(&TIRNSecGetUserAccessPrivLevel) getAccess;
    decltype(&TIRNSecGetUserGroupPrivLevel) getGroup;
    decltype(&TIRNSecSetUserAccessPrivLevel) setAccess;
    decltype(&TIRNSecSetUserGroupPrivLevel) setGroup;

    explicit Exports(const zktest::Module& dll)
        : disableSnmp(dll.proc<decltype(disableSnmp)>("TIRNDisableSNMP")),
          disableSets(dll.proc<decltype(disableSets)>("TIRNDisableSNMPSets")),
          enableSnmp(dll.proc<decltype(enableSnmp)>("TIRNEnableSNMP")),
          enableSets(dll.proc<decltype(enableSets)>("TIRNEnableSNMPSets")),
          getSets(dll.proc<decltype(getSets)>("TIRNGetSNMPSetsStatus")),
          getSnmp(dll.proc<decltype(getSnmp)>("TIRNGetSNMPStatus")),
          getAccess(dll.proc<decltype(getAccess)>("TIRNSecGetUserAccessPrivLevel")),
          getGroup(dll.proc<decltype(getGroup)>("TIRNSecGetUserGroupPrivLevel")),
          setAccess(dll.proc<decltype(setAccess)>("TIRNSecSetUserAccessPrivLevel")),
          setGroup(dll.proc<decltype(setGroup)>("TIRNSecSetUserGroupPrivLevel")) {}
};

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

Verdict CallOne(const Exports& x, std::mt19937& random) {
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
    registry.CreateKey(kCommunities);
    registry.CreateKey(kAgent);
    registry.CreateKey(kList);
    for (const char* n : {"3", "5", "99"}) registry.SetString(kList, n, kAgent);
    registry.SetString(kList, "Other Agent", "SOFTWARE\\Another\\Agent");
    ini.Write("zksndy64.ini", "[MIB Manager]\r\nsnmpsets.enabled=1\r\n");
    ini.Write("zkdmst64.ini", "[ZKSMIL]\r\nuseraccess.rpl=poweruser\r\n");
    ini.Write("zkdmdy64.ini", "; dynamic settings\r\n[ZKSMIL]\r\n");
    ini.Write("zksmst64.ini", "[SC]\r\nHk3vRm8QzL=1\r\nWc5nTq2XeJ=1\r\nBu7yGd4KsN=1\r\n");
    ini.Write("zksmdy64.ini", "[UGC]\r\n");
}

TEST(Threads, MixedCallsOfAllTenExportsLeaveNothingOpen) {
    const zkrel::Scale& scale = zkrel::CurrentScale();
    zktest::RegistrySandbox registry;
    zktest::IniSandbox ini;
    Seed(registry, ini);

    zktest::Module dll("zktirn64.dll");
    ASSERT_TRUE(dll) << GetLastError();
    const HMODULE support = GetModuleHandleA("zksupt64.dll");
    ASSERT_NE(support, nullptr);
    Real& real = Originals();
    std::vector<std::unique_ptr<zktest::ImportPatch>> patches;
    Patch(&patches, dll.get(), "ADVAPI32.dll", "RegOpenKeyExA", &CountedOpen, &real.open);
    Patch(&patches, dll.get(), "ADVAPI32.dll", "RegCreateKeyExA", &CountedCreate, &real.create);
    Patch(&patches, dll.get(), "ADVAPI32.dll", "RegCloseKey", &CountedClose, &real.close);
    Patch(&patches, dll.get(), "zksupt64.dll", "SMAllocMem", &CountedAlloc, &real.alloc);
    Patch(&patches, dll.get(), "zksupt64.dll", "SMMakePathFileNameByPIDAndType", &CountedMakePath, &real.makePath);
    Patch(&patches, dll.get(), "zksupt64.dll", "SMFreeMem", &CountedFree, &real.free);
    Patch(&patches, support, "KERNEL32.dll", "CreateFileW", &CountedCreateFileW, &real.createFileW);
    Patch(&patches, support, "KERNEL32.dll", "CreateFileA", &CountedCreateFileA, &real.createFileA);
    Patch(&patches, support, "KERNEL32.dll", "CloseHandle", &CountedCloseHandle, &real.closeHandle);
    ASSERT_TRUE(real.open && real.close && real.alloc && real.makePath && real.free)
        << "zktirn64.dll no longer imports the functions this test counts";
    ASSERT_TRUE(real.closeHandle && (real.createFileW || real.createFileA))
        << "zksupt64.dll no longer imports the file functions this test counts";

    const Exports exports(dll);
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
    patches.clear();

    long calls = 0;
    std::map<std::string, std::map<int32_t, long>> statuses;
    std::vector<std::string> problems;
    for (const ThreadReport& r : reports) {
        calls += r.calls;
        for (const auto& [name, counts] : r.statuses)
            for (const auto& [status, n] : counts) statuses[name][status] += n;
        problems.insert(problems.end(), r.problems.begin(), r.problems.end());
    }
    std::printf("reliability: threads: %d threads x %d calls = %ld calls; %ld key handles, %ld buffers and paths, "
                "%ld support-library files opened; left open: %zu, %zu, %zu\n",
                scale.threads, scale.callsPerThread, calls, Tracked().Acquired(Tracker::Key),
                Tracked().Acquired(Tracker::Block), Tracked().Acquired(Tracker::File), Tracked().Live(Tracker::Key),
                Tracked().Live(Tracker::Block), Tracked().Live(Tracker::File));
    for (const auto& [name, counts] : statuses) {
        std::string line;
        for (const auto& [status, n] : counts) line.append(" ").append(std::to_string(status)).append(":").append(std::to_string(n));
        std::printf("reliability: threads:   %-30s%s\n", name.c_str(), line.c_str());
    }

    EXPECT_EQ(calls, static_cast<long>(scale.threads) * scale.callsPerThread);
    EXPECT_TRUE(problems.empty()) << problems.size() << " calls went wrong, first: " << problems.front();
    EXPECT_EQ(Tracked().Live(Tracker::Key), 0u) << "key handles left open";
    EXPECT_EQ(Tracked().Live(Tracker::Block), 0u) << "scratch buffers or INI paths left allocated";
    EXPECT_EQ(Tracked().Live(Tracker::File), 0u) << "support-library files left open";
    EXPECT_EQ(Tracked().Stray(Tracker::Key), 0) << "keys closed twice or never opened";
    EXPECT_EQ(Tracked().Stray(Tracker::Block), 0) << "blocks freed twice or never obtained";
    EXPECT_GT(Tracked().Acquired(Tracker::Key), 0);
    EXPECT_GT(Tracked().Acquired(Tracker::File), 0);

    // The registry and the files are still what the library can work on: the
    // other agent's value is untouched, and each setting reads back.
    DWORD type = 0;
    std::vector<unsigned char> data;
    ASSERT_TRUE(registry.GetValue(kList, "Other Agent", &type, &data));
    EXPECT_EQ(std::string(data.begin(), data.end()), std::string("SOFTWARE\\Another\\Agent") + '\0');
    uint16_t done = 0, registered = kMarker16, sets = kMarker16;
    EXPECT_EQ(exports.getSnmp(&done, &registered), 0);
    EXPECT_EQ(exports.getSets(0, &sets), 0);
    uint32_t level = 0;
    EXPECT_EQ(exports.getAccess(&level), 0);
    EXPECT_TRUE(IsLevel(level));
}

}  // namespace
