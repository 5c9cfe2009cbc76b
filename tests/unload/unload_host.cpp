// unload_host LIBRARY ROUNDS THREADS: a host that loads zktirn64.dll or
// zksupt64.dll (LIBRARY names which) by full path from its own folder, has
// THREADS threads write and read through it, and unloads it while they are
// still alive; then lets them end. ROUNDS times over. Both DLLs must be gone
// after each unload, and every thread must end within a bounded wait.
//
// Writes to standard output, one line each:
//   handles FIRST LAST   the process's handle count after the first round and after the last
//   private FIRST LAST   its private bytes at the same two moments
//   heap FIRST LAST      the bytes allocated from its heaps at the same two moments
// The first round is left out of the growth, since it also pays for what the
// process sets up only once.
//
// Exit codes: 0 done; 1 usage; 2 the DLL or an export could not be loaded;
// 3 a call through it failed (on standard error); 4 a DLL was still loaded
// after FreeLibrary; 5 a thread did not end in time (the host then ends
// itself with TerminateProcess). Whoever starts it must still bound its wait.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "test_module.h"
#include "tirn_library.h"
#include "zk/handles.h"
#include "zksupt.h"
#include "zktirn.h"

namespace {

constexpr int kUsage = 1;
constexpr int kNotLoaded = 2;
constexpr int kCallFailed = 3;
constexpr int kStillLoaded = 4;
constexpr int kThreadStuck = 5;

constexpr DWORD kUseTimeoutMs = 30000;
// Ending a thread takes milliseconds; a stuck one never ends.
constexpr DWORD kEndTimeoutMs = 10000;
constexpr wchar_t kTirn[] = L"zktirn64.dll";
constexpr wchar_t kSupt[] = L"zksupt64.dll";
constexpr char kSuptFile[] = "unload.ini";

// One of the DLLs, loaded by full path from this program's folder, and what
// one thread does with it.
class Workload {
public:
    virtual ~Workload() = default;
    // False, with the reason on standard error, when the DLL or an export
    // could not be loaded.
    virtual bool Load() = 0;
    virtual void Unload() = 0;
    virtual const wchar_t* name() const = 0;
    // False, with the reason on standard error, when a call did not do what
    // it should.
    virtual bool Use(int thread) const = 0;
};

bool Expect(int32_t status, const char* call, int thread) {
    if (status == 0) return true;
    std::fprintf(stderr, "unload_host: thread %d: %s gave %d\n", thread, call, static_cast<int>(status));
    return false;
}

// The INI exports: each thread sets and reads the access level, group 3's
// level and the set-requests setting.
class TirnWorkload : public Workload {
public:
    bool Load() override {
        library_.emplace();
        if (!*library_) std::fprintf(stderr, "unload_host: %s\n", library_->error().c_str());
        return static_cast<bool>(*library_);
    }
    void Unload() override { library_.reset(); }
    const wchar_t* name() const override { return kTirn; }
    bool Use(int thread) const override {
        constexpr uint16_t kCreate = 1;
        constexpr uint16_t kAbsentOk = 1;
        constexpr uint32_t kLevels[] = {ZKTIRN_LEVEL_USER, ZKTIRN_LEVEL_POWERUSER, ZKTIRN_LEVEL_ADMIN};
        const zktest::TirnExports& x = library_->exports();
        const bool odd = thread % 2 != 0;
        uint32_t level = 0;
        uint16_t enabled = 0;
        return Expect(x.setAccess(kLevels[thread % 3]), "TIRNSecSetUserAccessPrivLevel", thread) &&
               Expect(x.getAccess(&level), "TIRNSecGetUserAccessPrivLevel", thread) &&
               Expect(x.setGroup(3, odd ? ZKTIRN_LEVEL_ADMIN : ZKTIRN_LEVEL_POWERUSER),
                      "TIRNSecSetUserGroupPrivLevel", thread) &&
               Expect(x.getGroup(3, &level), "TIRNSecGetUserGroupPrivLevel", thread) &&
               Expect(odd ? x.enableSets(kCreate) : x.disableSets(kCreate), "TIRN*SNMPSets", thread) &&
               Expect(x.getSets(kAbsentOk, &enabled), "TIRNGetSNMPSetsStatus", thread);
    }

private:
    std::optional<zktest::TirnLibrary> library_;
};

// The support library on its own: each thread writes its own key and reads
// it back, as text, as a boolean and as an enumeration, and takes a block.
class SuptWorkload : public Workload {
public:
    bool Load() override {
        dll_.emplace(zktest::ProgramFolder() + "zksupt64.dll");
        if (!*dll_) {
            std::fprintf(stderr, "unload_host: cannot load zksupt64.dll: error %lu\n", GetLastError());
            return false;
        }
        return Resolve("SMAllocMem", &alloc_) && Resolve("SMFreeMem", &free_) &&
               Resolve("SMMakePathFileNameByPIDAndType", &makePath_) && Resolve("SMReadINIPathFileValue", &read_) &&
               Resolve("SMWriteINIPathFileValue", &write_) && Resolve("SMReadINIEnums32Value", &readEnum_);
    }
    void Unload() override { dll_.reset(); }
    const wchar_t* name() const override { return kSupt; }
    bool Use(int thread) const override {
        void* block = alloc_(8193);
        if (block == nullptr) return Expect(-1, "SMAllocMem", thread);
        free_(block);
        char* path = makePath_(SM_PRODUCT_AGENT, SM_PATH_TYPE_DATA, "ini", kSuptFile);
        if (path == nullptr) return Expect(-1, "SMMakePathFileNameByPIDAndType", thread);
        const std::string key = "thread" + std::to_string(thread);
        const bool ok = UseKey(thread, key.c_str(), path);
        free_(path);
        return ok;
    }

private:
    template <typename Fn>
    bool Resolve(const char* export_, Fn* slot) {
        *slot = dll_->proc<Fn>(export_);
        if (*slot == nullptr) std::fprintf(stderr, "unload_host: zksupt64.dll does not export %s\n", export_);
        return *slot != nullptr;
    }

    bool UseKey(int thread, const char* key, const char* path) const {
        static constexpr char kOne[] = "1";
        static const SMEnumEntry kTable[] = {{"0", 10}, {"1", 11}};
        if (!Expect(write_("T", key, SM_INI_TYPE_TEXT, kOne, sizeof kOne, path, 0), "SMWriteINIPathFileValue",
                    thread))
            return false;
        char text[8] = {};
        int32_t size = sizeof text;
        if (!Expect(read_("T", key, SM_INI_TYPE_TEXT, text, &size, nullptr, 0, path, 0), "SMReadINIPathFileValue",
                    thread))
            return false;
        uint16_t flag = 0;
        size = sizeof flag;
        if (!Expect(read_("T", key, SM_INI_TYPE_BOOL16, &flag, &size, nullptr, 0, path, 0),
                    "SMReadINIPathFileValue (boolean)", thread))
            return false;
        const uint32_t row = readEnum_("T", key, kTable, 2, 0, path, 0);
        if (std::strcmp(text, kOne) != 0 || flag != 1 || row != 11)
            return Expect(-1, "reading back what was written", thread);
        // A removal is a write too.
        return Expect(write_("T", key, SM_INI_TYPE_TEXT, nullptr, 0, path, 0), "SMWriteINIPathFileValue (removal)",
                      thread);
    }

    std::optional<zktest::Module> dll_;
    decltype(&SMAllocMem) alloc_ = nullptr;
    decltype(&SMFreeMem) free_ = nullptr;
    decltype(&SMMakePathFileNameByPIDAndType) makePath_ = nullptr;
    decltype(&SMReadINIPathFileValue) read_ = nullptr;
    decltype(&SMWriteINIPathFileValue) write_ = nullptr;
    decltype(&SMReadINIEnums32Value) readEnum_ = nullptr;
};

// One thread's part of a round: it uses the DLL, says so, and then stays
// alive until it may end.
struct ThreadPart {
    const Workload* workload = nullptr;
    int index = 0;
    HANDLE mayEnd = nullptr;
    zk::unique_handle used;
    zk::unique_handle thread;
    bool ok = false;
};

DWORD WINAPI ThreadMain(LPVOID parameter) {
    auto* part = static_cast<ThreadPart*>(parameter);
    part->ok = part->workload->Use(part->index);
    SetEvent(part->used.get());
    WaitForSingleObject(part->mayEnd, INFINITE);
    return 0;
}

bool WaitAll(const std::vector<HANDLE>& handles, DWORD milliseconds) {
    const DWORD result = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE, milliseconds);
    return result < WAIT_OBJECT_0 + handles.size();
}

int OneRound(Workload& workload, int threads) {
    if (!workload.Load()) {
        workload.Unload();
        return kNotLoaded;
    }
    zk::unique_handle mayEnd(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::vector<ThreadPart> parts(static_cast<size_t>(threads));
    std::vector<HANDLE> used, running;
    for (int i = 0; i < threads; ++i) {
        ThreadPart& part = parts[static_cast<size_t>(i)];
        part.workload = &workload;
        part.index = i;
        part.mayEnd = mayEnd.get();
        part.used.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        part.thread.reset(CreateThread(nullptr, 0, ThreadMain, &part, 0, nullptr));
        used.push_back(part.used.get());
        running.push_back(part.thread.get());
    }
    const bool allUsed = WaitAll(used, kUseTimeoutMs);
    // Unloaded while every thread is still alive.
    workload.Unload();
    const bool gone = GetModuleHandleW(kTirn) == nullptr && GetModuleHandleW(kSupt) == nullptr;
    SetEvent(mayEnd.get());
    if (!WaitAll(running, kEndTimeoutMs)) {
        std::fprintf(stderr, "unload_host: a thread did not end within %lu ms after %ls was unloaded%s\n",
                     kEndTimeoutMs, workload.name(), gone ? "" : " (the DLL was still loaded)");
        // A process with a thread stuck in its exit does not end by
        // returning from main either.
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), kThreadStuck);
        return kThreadStuck;
    }
    if (!allUsed) {
        std::fprintf(stderr, "unload_host: a thread did not finish its calls within %lu ms\n", kUseTimeoutMs);
        return kCallFailed;
    }
    for (const ThreadPart& part : parts)
        if (!part.ok) return kCallFailed;
    if (!gone) {
        std::fprintf(stderr, "unload_host: a DLL is still loaded after FreeLibrary of %ls\n", workload.name());
        return kStillLoaded;
    }
    return 0;
}

// Handles open in this process: every handle value that the system knows.
// GetProcessHandleCount would say it in one call, but Wine 8.0 answers 0.
DWORD OpenHandles() {
    constexpr ULONG_PTR kHandleStep = 4;
    constexpr ULONG_PTR kHighestHandle = 0x10000;
    DWORD count = 0;
    for (ULONG_PTR value = kHandleStep; value <= kHighestHandle; value += kHandleStep) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

// Private bytes: the committed memory of the process that no file backs.
// PROCESS_MEMORY_COUNTERS_EX.PrivateUsage says it in one call, but Wine 8.0
// answers 0.
SIZE_T PrivateBytes() {
    SIZE_T bytes = 0;
    MEMORY_BASIC_INFORMATION region{};
    for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) bytes += region.RegionSize;
    }
    return bytes;
}

// The bytes allocated from every heap of the process: a block that a DLL
// left behind stays here after the DLL has gone, also one too small to
// commit more memory.
SIZE_T HeapBytesInUse() {
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
    heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    SIZE_T bytes = 0;
    for (HANDLE heap : heaps) {
        if (!HeapLock(heap)) continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heap, &entry))
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) bytes += entry.cbData;
        HeapUnlock(heap);
    }
    return bytes;
}

struct Usage {
    DWORD handles = 0;
    SIZE_T privateBytes = 0;
    SIZE_T heapBytes = 0;
};

Usage Measure() { return {OpenHandles(), PrivateBytes(), HeapBytesInUse()}; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: unload_host zktirn64|zksupt64 ROUNDS THREADS\n");
        return kUsage;
    }
    const std::wstring which = argv[1];
    const int rounds = static_cast<int>(std::wcstol(argv[2], nullptr, 10));
    const int threads = static_cast<int>(std::wcstol(argv[3], nullptr, 10));
    if ((which != L"zktirn64" && which != L"zksupt64") || rounds < 2 || threads < 1) {
        std::fprintf(stderr, "unload_host: bad arguments\n");
        return kUsage;
    }
    TirnWorkload tirn;
    SuptWorkload supt;
    Workload& workload = which == L"zktirn64" ? static_cast<Workload&>(tirn) : supt;

    // The system DLLs that the libraries import stay loaded, as in any
    // host that does more than this one: their own load and unload is not
    // what is measured (Wine's bcrypt.dll leaves some 400 bytes behind each
    // time).
    const zk::unique_hmodule systemImports[] = {zk::unique_hmodule(LoadLibraryExW(L"advapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)),
                                                zk::unique_hmodule(LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))};
    Usage first;
    for (int round = 0; round < rounds; ++round) {
        if (const int result = OneRound(workload, threads); result != 0) {
            std::fprintf(stderr, "unload_host: round %d of %d\n", round + 1, rounds);
            return result;
        }
        if (round == 0) first = Measure();
    }
    const Usage last = Measure();
    std::printf("handles %lu %lu\nprivate %llu %llu\nheap %llu %llu\n", first.handles, last.handles,
                static_cast<unsigned long long>(first.privateBytes), static_cast<unsigned long long>(last.privateBytes),
                static_cast<unsigned long long>(first.heapBytes), static_cast<unsigned long long>(last.heapBytes));
    return 0;
}
