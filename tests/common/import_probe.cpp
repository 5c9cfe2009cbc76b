#include "import_probe.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include "zksupt.h"

namespace zktest {

struct ImportProbe::State {
    explicit State(Detail detail) : everyCall(detail == Detail::EveryCall) {}

    const bool everyCall;
    mutable std::mutex lock;
    std::map<Api, int> calls;
    std::map<Api, std::set<int>> failAt;
    std::map<Api, int> failFrom;
    std::vector<OpenCall> opens;
    std::vector<QueryCall> queries;
    std::vector<SetCall> sets;
    std::vector<DWORD> allocSizes;
    std::multiset<HKEY> openKeys;
    int keysOpened = 0;
    int strayCloses = 0;
    std::set<void*> liveBlocks;
    int blocksObtained = 0;
    int strayFrees = 0;
    std::set<HANDLE> openFiles;
    int filesOpened = 0;
    BOOL wow64Result = FALSE;
    BOOL wow64Flag = FALSE;

    // Set while the probe is built, before any hook runs; read without the
    // lock.
    decltype(&RegOpenKeyExA) realOpen = nullptr;
    decltype(&RegCreateKeyExA) realCreate = nullptr;
    decltype(&RegCloseKey) realClose = nullptr;
    decltype(&RegQueryValueExA) realQuery = nullptr;
    decltype(&RegSetValueExA) realSet = nullptr;
    decltype(&RegDeleteValueA) realDelete = nullptr;
    decltype(&SMAllocMem) realAlloc = nullptr;
    decltype(&SMMakePathFileNameByPIDAndType) realMakePath = nullptr;
    decltype(&SMFreeMem) realFree = nullptr;
    decltype(&CreateFileW) realCreateFileW = nullptr;
    decltype(&CreateFileA) realCreateFileA = nullptr;
    decltype(&CloseHandle) realCloseHandle = nullptr;
    decltype(&GetProcAddress) realGetProc = nullptr;

    // Counts the call and says whether it is to fail.
    bool Next(Api api) {
        std::lock_guard guard(lock);
        const int n = ++calls[api];
        if (failAt[api].count(n) != 0) return true;
        const auto from = failFrom.find(api);
        return from != failFrom.end() && n >= from->second;
    }

    void KeyOpened(const OpenCall& call, HKEY key) {
        std::lock_guard guard(lock);
        if (call.result == ERROR_SUCCESS) {
            openKeys.insert(key);
            ++keysOpened;
        }
        if (everyCall) opens.push_back(call);
    }

    // Before the real close, so that a handle the registry hands out again
    // afterwards is never taken for this one.
    void KeyClosing(HKEY key) {
        std::lock_guard guard(lock);
        const auto it = openKeys.find(key);
        if (it == openKeys.end())
            ++strayCloses;
        else
            openKeys.erase(it);
    }

    void BlockObtained(void* block) {
        if (block == nullptr) return;
        std::lock_guard guard(lock);
        liveBlocks.insert(block);
        ++blocksObtained;
    }

    // False for a block that no allocation handed out.
    bool BlockFreeing(void* block) {
        std::lock_guard guard(lock);
        if (liveBlocks.erase(block) != 0) return true;
        ++strayFrees;
        return false;
    }

    void FileOpened(HANDLE file) {
        if (file == INVALID_HANDLE_VALUE) return;
        std::lock_guard guard(lock);
        openFiles.insert(file);
        ++filesOpened;
    }

    // CloseHandle closes more than files: a handle never seen is someone
    // else's, not a stray.
    void HandleClosing(HANDLE handle) {
        std::lock_guard guard(lock);
        openFiles.erase(handle);
    }
};

namespace {

ImportProbe::State* g_state = nullptr;

std::string Text(const char* s) { return s == nullptr ? std::string("<null>") : std::string(s); }

LSTATUS WINAPI HookOpen(HKEY root, LPCSTR path, DWORD options, REGSAM access, PHKEY result) {
    auto& s = *g_state;
    LSTATUS status = ERROR_ACCESS_DENIED;
    if (s.Next(Api::OpenKey)) {
        if (result != nullptr) *result = nullptr;
    } else {
        status = s.realOpen(root, path, options, access, result);
    }
    s.KeyOpened({root, s.everyCall ? Text(path) : std::string(), options, access, false, status},
                status == ERROR_SUCCESS ? *result : nullptr);
    return status;
}

LSTATUS WINAPI HookCreate(HKEY root, LPCSTR path, DWORD reserved, LPSTR keyClass, DWORD options,
                          REGSAM access, const LPSECURITY_ATTRIBUTES security, PHKEY result,
                          LPDWORD disposition) {
    auto& s = *g_state;
    LSTATUS status = ERROR_ACCESS_DENIED;
    if (s.Next(Api::CreateKey)) {
        if (result != nullptr) *result = nullptr;
    } else {
        status = s.realCreate(root, path, reserved, keyClass, options, access, security, result, disposition);
    }
    s.KeyOpened({root, s.everyCall ? Text(path) : std::string(), options, access, true, status},
                status == ERROR_SUCCESS ? *result : nullptr);
    return status;
}

LSTATUS WINAPI HookClose(HKEY key) {
    auto& s = *g_state;
    s.Next(Api::CloseKey);
    s.KeyClosing(key);
    return s.realClose(key);
}

LSTATUS WINAPI HookQuery(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
    auto& s = *g_state;
    if (s.everyCall) {
        std::lock_guard guard(s.lock);
        s.queries.push_back({Text(name), size == nullptr ? 0 : *size});
    }
    if (s.Next(Api::QueryValue)) return ERROR_ACCESS_DENIED;
    return s.realQuery(key, name, reserved, type, data, size);
}

LSTATUS WINAPI HookSet(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
    auto& s = *g_state;
    if (s.everyCall) {
        std::lock_guard guard(s.lock);
        s.sets.push_back({Text(name), type, data == nullptr ? std::vector<unsigned char>{}
                                                            : std::vector<unsigned char>(data, data + size)});
    }
    if (s.Next(Api::SetValue)) return ERROR_ACCESS_DENIED;
    return s.realSet(key, name, reserved, type, data, size);
}

LSTATUS WINAPI HookDelete(HKEY key, LPCSTR name) {
    auto& s = *g_state;
    if (s.Next(Api::DeleteValue)) return ERROR_ACCESS_DENIED;
    return s.realDelete(key, name);
}

void* HookAlloc(uint32_t byteCount) {
    auto& s = *g_state;
    if (s.everyCall) {
        std::lock_guard guard(s.lock);
        s.allocSizes.push_back(byteCount);
    }
    if (s.Next(Api::Alloc)) return nullptr;
    void* block = s.realAlloc(byteCount);
    s.BlockObtained(block);
    return block;
}

char* HookMakePath(int32_t product, int32_t type, const char* extension, const char* name) {
    auto& s = *g_state;
    if (s.Next(Api::MakePath)) return nullptr;
    char* path = s.realMakePath(product, type, extension, name);
    s.BlockObtained(path);
    return path;
}

void HookFree(void* block) {
    auto& s = *g_state;
    s.Next(Api::Free);
    // Never hand the real allocator a block it did not give out.
    if (s.BlockFreeing(block)) s.realFree(block);
}

// CreateFileW and CreateFileA alike: Real is the State member that holds the
// one the module imports.
template <typename Char, auto Real>
HANDLE WINAPI HookCreateFile(const Char* name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                             DWORD disposition, DWORD flags, HANDLE templateFile) {
    auto& s = *g_state;
    const HANDLE file = (s.*Real)(name, access, share, security, disposition, flags, templateFile);
    s.FileOpened(file);
    return file;
}

BOOL WINAPI HookCloseHandle(HANDLE handle) {
    auto& s = *g_state;
    s.HandleClosing(handle);
    return s.realCloseHandle(handle);
}

BOOL WINAPI FakeIsWow64Process(HANDLE, PBOOL wow64) {
    std::lock_guard guard(g_state->lock);
    *wow64 = g_state->wow64Flag;
    return g_state->wow64Result;
}

FARPROC WINAPI HookGetProcAddress(HMODULE module, LPCSTR name) {
    // A name that is really an ordinal has its high bits clear.
    const bool byName = (reinterpret_cast<uintptr_t>(name) >> 16) != 0;
    if (byName && std::strcmp(name, "IsWow64Process") == 0)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeIsWow64Process));
    return g_state->realGetProc(module, name);
}

}  // namespace

template <typename Fn>
void ImportProbe::Patch(HMODULE module, const char* dll, const char* function, Fn* hook, Fn** original) {
    if (FindImportSlots(module, dll, function).empty()) return;
    patches_.push_back(std::make_unique<ImportPatch>(module, dll, function, hook));
    *original = patches_.back()->original<Fn*>();
}

ImportProbe::ImportProbe(HMODULE zktirn, Detail detail) : zktirn_(zktirn), state_(std::make_unique<State>(detail)) {
    if (zktirn == nullptr) throw std::runtime_error("zktirn64.dll is not loaded");
    if (g_state != nullptr) throw std::runtime_error("one ImportProbe at a time");
    g_state = state_.get();
    auto& s = *state_;
    Patch(zktirn, "ADVAPI32.dll", "RegOpenKeyExA", &HookOpen, &s.realOpen);
    Patch(zktirn, "ADVAPI32.dll", "RegCreateKeyExA", &HookCreate, &s.realCreate);
    Patch(zktirn, "ADVAPI32.dll", "RegCloseKey", &HookClose, &s.realClose);
    Patch(zktirn, "ADVAPI32.dll", "RegQueryValueExA", &HookQuery, &s.realQuery);
    Patch(zktirn, "ADVAPI32.dll", "RegSetValueExA", &HookSet, &s.realSet);
    Patch(zktirn, "ADVAPI32.dll", "RegDeleteValueA", &HookDelete, &s.realDelete);
    Patch(zktirn, "zksupt64.dll", "SMAllocMem", &HookAlloc, &s.realAlloc);
    Patch(zktirn, "zksupt64.dll", "SMMakePathFileNameByPIDAndType", &HookMakePath, &s.realMakePath);
    Patch(zktirn, "zksupt64.dll", "SMFreeMem", &HookFree, &s.realFree);
    // Patched only on request, by PretendWow64.
    s.realGetProc = &GetProcAddress;
}

ImportProbe::~ImportProbe() {
    procPatch_.reset();
    patches_.clear();
    g_state = nullptr;
}


void ImportProbe::WatchSupportFiles(HMODULE zksupt) {
    if (zksupt == nullptr) throw std::runtime_error("zksupt64.dll is not loaded");
    auto& s = *state_;
    Patch(zksupt, "KERNEL32.dll", "CreateFileW", &HookCreateFile<WCHAR, &State::realCreateFileW>,
          &s.realCreateFileW);
    Patch(zksupt, "KERNEL32.dll", "CreateFileA", &HookCreateFile<CHAR, &State::realCreateFileA>,
          &s.realCreateFileA);
    Patch(zksupt, "KERNEL32.dll", "CloseHandle", &HookCloseHandle, &s.realCloseHandle);
}

bool ImportProbe::Watches(Api api) const {
    const auto& s = *state_;
    switch (api) {
        case Api::OpenKey: return s.realOpen != nullptr;
        case Api::CreateKey: return s.realCreate != nullptr;
        case Api::CloseKey: return s.realClose != nullptr;
        case Api::QueryValue: return s.realQuery != nullptr;
        case Api::SetValue: return s.realSet != nullptr;
        case Api::DeleteValue: return s.realDelete != nullptr;
        case Api::Alloc: return s.realAlloc != nullptr;
        case Api::MakePath: return s.realMakePath != nullptr;
        case Api::Free: return s.realFree != nullptr;
    }
    return false;
}

bool ImportProbe::WatchesSupportFiles() const {
    const auto& s = *state_;
    return s.realCloseHandle != nullptr && (s.realCreateFileW != nullptr || s.realCreateFileA != nullptr);
}

void ImportProbe::Fail(Api api, int n) {
    std::lock_guard guard(state_->lock);
    state_->failAt[api].insert(state_->calls[api] + n);
}

void ImportProbe::FailFrom(Api api, int n) {
    std::lock_guard guard(state_->lock);
    state_->failFrom[api] = state_->calls[api] + n;
}

void ImportProbe::PretendWow64(BOOL result, BOOL flag) {
    {
        std::lock_guard guard(state_->lock);
        state_->wow64Result = result;
        state_->wow64Flag = flag;
    }
    if (!procPatch_) {
        procPatch_ = std::make_unique<ImportPatch>(zktirn_, "KERNEL32.dll", "GetProcAddress",
                                                   reinterpret_cast<void*>(&HookGetProcAddress));
        state_->realGetProc = procPatch_->original<decltype(&GetProcAddress)>();
    }
}

int ImportProbe::Calls(Api api) const {
    std::lock_guard guard(state_->lock);
    const auto it = state_->calls.find(api);
    return it == state_->calls.end() ? 0 : it->second;
}

template <typename T>
T ImportProbe::Locked(T State::*member) const {
    std::lock_guard guard(state_->lock);
    return (*state_).*member;
}

std::vector<OpenCall> ImportProbe::Opens() const { return Locked(&State::opens); }
std::vector<QueryCall> ImportProbe::Queries() const { return Locked(&State::queries); }
std::vector<SetCall> ImportProbe::Sets() const { return Locked(&State::sets); }
std::vector<DWORD> ImportProbe::AllocSizes() const { return Locked(&State::allocSizes); }
int ImportProbe::KeysOpened() const { return Locked(&State::keysOpened); }
int ImportProbe::OpenHandles() const { return static_cast<int>(Locked(&State::openKeys).size()); }
int ImportProbe::StrayCloses() const { return Locked(&State::strayCloses); }
int ImportProbe::BlocksObtained() const { return Locked(&State::blocksObtained); }
int ImportProbe::LiveBlocks() const { return static_cast<int>(Locked(&State::liveBlocks).size()); }
int ImportProbe::StrayFrees() const { return Locked(&State::strayFrees); }
int ImportProbe::FilesOpened() const { return Locked(&State::filesOpened); }
int ImportProbe::OpenFiles() const { return static_cast<int>(Locked(&State::openFiles).size()); }

}  // namespace zktest
