/*
 * Stands between one loaded module and the registry and memory functions it imports. The
 * constructor swaps those imports for hooks and keeps the replaced pointers. A hook finds the live
 * probe through g_state, takes its lock, counts the call, and fails it or forwards it to the real
 * function. What the hooks see collects in State, which the const accessors read under the same
 * lock. Failures have to be armed before the calls they are meant to hit.
 */
#include "registration_probe.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

namespace zktest {

struct RegistrationProbe::State {
    mutable std::mutex lock;
    std::map<Api, int> calls;
    // Absolute call numbers, counted from the probe's start, so several single failures can be
    // armed for one function at once.
    std::map<Api, std::set<int>> failAt;
    // One threshold per function: arming it again replaces the earlier one.
    std::map<Api, int> failFrom;
    std::vector<OpenCall> opens;
    std::vector<QueryCall> queries;
    std::vector<SetCall> sets;
    std::vector<DWORD> allocSizes;
    // A multiset, so a handle value handed out twice has to be closed twice before it stops
    // counting as open.
    std::multiset<HKEY> openHandles;
    int strayCloses = 0;
    std::set<void*> liveBlocks;
    int strayFrees = 0;
    BOOL wow64Result = FALSE;
    BOOL wow64Flag = FALSE;

    decltype(&RegOpenKeyExA) realOpen = nullptr;
    decltype(&RegCreateKeyExA) realCreate = nullptr;
    decltype(&RegCloseKey) realClose = nullptr;
    decltype(&RegQueryValueExA) realQuery = nullptr;
    decltype(&RegSetValueExA) realSet = nullptr;
    decltype(&RegDeleteValueA) realDelete = nullptr;
    void* (*realAlloc)(uint32_t) = nullptr;
    void (*realFree)(void*) = nullptr;
    decltype(&GetProcAddress) realGetProc = nullptr;

    // Counts the call and says whether it is to fail.
    bool Next(Api api) {
        // Failed calls are counted too, so call numbers don't shift when an earlier call is made
        // to fail.
        const int n = ++calls[api];
        if (failAt[api].count(n) != 0) return true;
        const auto from = failFrom.find(api);
        return from != failFrom.end() && n >= from->second;
    }
};

namespace {

// The hooks must match the signatures of the functions they replace, which leaves no parameter for
// a probe, so they reach it through this pointer.
RegistrationProbe::State* g_state = nullptr;

// Building a string from a null pointer is undefined, so a null name gets a marker of its own and
// stays distinct from an empty one.
std::string Text(const char* s) { return s == nullptr ? std::string("<null>") : std::string(s); }

LSTATUS WINAPI HookOpen(HKEY root, LPCSTR path, DWORD options, REGSAM access, PHKEY result) {
    auto& s = *g_state;
    std::lock_guard guard(s.lock);
    LSTATUS status = ERROR_ACCESS_DENIED;
    if (s.Next(Api::OpenKey)) {
        // A forced failure leaves no stale handle with the caller.
        if (result != nullptr) *result = nullptr;
    } else {
        status = s.realOpen(root, path, options, access, result);
        if (status == ERROR_SUCCESS) s.openHandles.insert(*result);
    }
    // Logged after the call so that the entry carries the final status, forced or real.
    s.opens.push_back({root, Text(path), options, access, false, status});
    return status;
}

LSTATUS WINAPI HookCreate(HKEY root, LPCSTR path, DWORD reserved, LPSTR keyClass, DWORD options,
                          REGSAM access, const LPSECURITY_ATTRIBUTES security, PHKEY result,
                          LPDWORD disposition) {
    auto& s = *g_state;
    std::lock_guard guard(s.lock);
    LSTATUS status = ERROR_ACCESS_DENIED;
    if (s.Next(Api::CreateKey)) {
        if (result != nullptr) *result = nullptr;
    } else {
        status = s.realCreate(root, path, reserved, keyClass, options, access, security, result, disposition);
        // Created keys join the same set as opened ones, since both are released through
        // RegCloseKey.
        if (status == ERROR_SUCCESS) s.openHandles.insert(*result);
    }
    s.opens.push_back({root, Text(path), options, access, true, status});
    return status;
}

LSTATUS WINAPI HookClose(HKEY key) {
    auto& s = *g_state;
    std::lock_guard guard(s.lock);
    s.Next(Api::CloseKey);
    const auto it = s.openHandles.find(key);
    // Erasing by iterator drops a single entry; erasing by value would drop every duplicate of the
    // handle.
    if (it == s.openHandles.end())
        ++s.strayCloses;
    else
        s.openHandles.erase(it);
    return s.realClose(key);
}

LSTATUS WINAPI HookQuery(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
    auto& s = *g_state;
    std::lock_guard guard(s.lock);
    // The size is read before forwarding because the real query overwrites it with the size of the
    // data. Queries that are then made to fail are logged as well.
    s.queries.push_back({Text(name), size == nullptr ? 0 : *size});
    if (s.Next(Api::QueryValue)) return ERROR_ACCESS_DENIED;
    return s.realQuery(key, name, reserved, type, data, size);
}

LSTATUS WINAPI HookSet(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
    auto& s = *g_state;
    std::lock_guard guard(s.lock);
    // The bytes are copied here because the buffer belongs to the caller and may be gone when a
    // test looks at them.
    s.sets.push_back({Text(name), type, data == nullptr ? std::vector<unsigned char>{}
                                                        : std::vector<unsigned char>(data, data + size)});
    if (s.Next(Api::SetValue)) return ERROR_ACCESS_DENIED;
    return s.realSet(key, name, reserved, type, data, size);
}

LSTATUS WINAPI HookDelete(HKEY key, LPCSTR name) {
    auto& s = *g_state;
    std::lock_guard guard(s.lock);
    if (s.Next(Api::DeleteValue)) return ERROR_ACCESS_DENIED;
    return s.realDelete(key, name);
}

void* HookAlloc(uint32_t byteCount) {
    auto& s = *g_state;
    std::lock_guard guard(s.lock);
    // Requests that are then refused still leave their size here, but only a block really obtained
    // enters liveBlocks.
    s.allocSizes.push_back(byteCount);
    if (s.Next(Api::Alloc)) return nullptr;
    void* block = s.realAlloc(byteCount);
    if (block != nullptr) s.liveBlocks.insert(block);
    return block;
}

void HookFree(void* block) {
    auto& s = *g_state;
    {
        std::lock_guard guard(s.lock);
        s.Next(Api::Free);
        // The entry goes before the block is freed: afterwards another thread could be given the
        // same address, and a late erase would remove the new block's entry.
        if (s.liveBlocks.erase(block) == 0) {
            ++s.strayFrees;
            return;  // never hand the real allocator a block it did not give out
        }
    }
    s.realFree(block);
}

BOOL WINAPI FakeIsWow64Process(HANDLE, PBOOL wow64) {
    *wow64 = g_state->wow64Flag;
    return g_state->wow64Result;
}

FARPROC WINAPI HookGetProcAddress(HMODULE module, LPCSTR name) {
    // A name that is really an ordinal has its high bits clear.
    const bool byName = (reinterpret_cast<uintptr_t>(name) >> 16) != 0;
    // Comparing an ordinal as text would read from a tiny address: ordinal 5 shifted right by 16
    // gives 0, so strcmp is skipped and the lookup is forwarded.
    if (byName && std::strcmp(name, "IsWow64Process") == 0)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeIsWow64Process));
    return g_state->realGetProc(module, name);
}

}  // namespace

RegistrationProbe::RegistrationProbe(HMODULE zktirn)
    : zktirn_(zktirn), state_(std::make_unique<State>()) {
    // Both checks come before g_state is assigned, so a refused second probe leaves the first one
    // working.
    if (zktirn == nullptr) throw std::runtime_error("zktirn64.dll is not loaded");
    if (g_state != nullptr) throw std::runtime_error("one RegistrationProbe at a time");
    // Must precede the first patch, since a hook dereferences g_state without checking it.
    g_state = state_.get();
    auto patch = [&](const char* dll, const char* function, void* hook) {
        // Each patch is held by pointer, so the one returned stays valid while the vector grows.
        patches_.push_back(std::make_unique<ImportPatch>(zktirn, dll, function, hook));
        return patches_.back().get();
    };
    auto& s = *state_;
    s.realOpen = patch("ADVAPI32.dll", "RegOpenKeyExA", reinterpret_cast<void*>(&HookOpen))
                     ->original<decltype(&RegOpenKeyExA)>();
    s.realCreate = patch("ADVAPI32.dll", "RegCreateKeyExA", reinterpret_cast<void*>(&HookCreate))
                       ->original<decltype(&RegCreateKeyExA)>();
    s.realClose = patch("ADVAPI32.dll", "RegCloseKey", reinterpret_cast<void*>(&HookClose))
                      ->original<decltype(&RegCloseKey)>();
    s.realQuery = patch("ADVAPI32.dll", "RegQueryValueExA", reinterpret_cast<void*>(&HookQuery))
                      ->original<decltype(&RegQueryValueExA)>();
    s.realSet = patch("ADVAPI32.dll", "RegSetValueExA", reinterpret_cast<void*>(&HookSet))
                    ->original<decltype(&RegSetValueExA)>();
    s.realDelete = patch("ADVAPI32.dll", "RegDeleteValueA", reinterpret_cast<void*>(&HookDelete))
                       ->original<decltype(&RegDeleteValueA)>();
    s.realAlloc = patch("zksupt64.dll", "SMAllocMem", reinterpret_cast<void*>(&HookAlloc))
                      ->original<void* (*)(uint32_t)>();
    s.realFree =
        patch("zksupt64.dll", "SMFreeMem", reinterpret_cast<void*>(&HookFree))->original<void (*)(void*)>();
    // Patched only on request, by PretendWow64.
    s.realGetProc = &GetProcAddress;
}

RegistrationProbe::~RegistrationProbe() {
    // Patches go before g_state is cleared, and State itself outlives this body, being destroyed
    // with the members.
    procPatch_.reset();
    patches_.clear();
    g_state = nullptr;
}

void RegistrationProbe::Fail(Api api, int n) {
    std::lock_guard guard(state_->lock);
    // Turns the relative n into an absolute number: after 3 calls, Fail(api, 2) stores 5, so call
    // 4 passes and call 5 fails.
    state_->failAt[api].insert(state_->calls[api] + n);
}

void RegistrationProbe::FailFrom(Api api, int n) {
    std::lock_guard guard(state_->lock);
    state_->failFrom[api] = state_->calls[api] + n;
}

void RegistrationProbe::PretendWow64(BOOL result, BOOL flag) {
    {
        std::lock_guard guard(state_->lock);
        state_->wow64Result = result;
        state_->wow64Flag = flag;
    }
    // Later calls only change the reported values; the import is patched once. A pointer the
    // module looked up earlier is not affected.
    if (!procPatch_) {
        procPatch_ = std::make_unique<ImportPatch>(zktirn_, "KERNEL32.dll", "GetProcAddress",
                                                   reinterpret_cast<void*>(&HookGetProcAddress));
        state_->realGetProc = procPatch_->original<decltype(&GetProcAddress)>();
    }
}

int RegistrationProbe::Calls(Api api) const {
    std::lock_guard guard(state_->lock);
    // Uses find because operator[] would insert an entry, which a const method cannot do; a
    // function not yet called reports 0.
    const auto it = state_->calls.find(api);
    return it == state_->calls.end() ? 0 : it->second;
}

std::vector<OpenCall> RegistrationProbe::Opens() const {
    // Returns a copy made under the lock, so the caller can walk it while hooks keep appending.
    std::lock_guard guard(state_->lock);
    return state_->opens;
}

std::vector<QueryCall> RegistrationProbe::Queries() const {
    std::lock_guard guard(state_->lock);
    return state_->queries;
}

std::vector<SetCall> RegistrationProbe::Sets() const {
    std::lock_guard guard(state_->lock);
    return state_->sets;
}

std::vector<DWORD> RegistrationProbe::AllocSizes() const {
    std::lock_guard guard(state_->lock);
    return state_->allocSizes;
}

int RegistrationProbe::OpenHandles() const {
    std::lock_guard guard(state_->lock);
    return static_cast<int>(state_->openHandles.size());
}

int RegistrationProbe::StrayCloses() const {
    std::lock_guard guard(state_->lock);
    return state_->strayCloses;
}

int RegistrationProbe::LiveBlocks() const {
    std::lock_guard guard(state_->lock);
    return static_cast<int>(state_->liveBlocks.size());
}

int RegistrationProbe::StrayFrees() const {
    std::lock_guard guard(state_->lock);
    return state_->strayFrees;
}

}  // namespace zktest
