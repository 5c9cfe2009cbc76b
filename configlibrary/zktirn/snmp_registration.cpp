// Registration of the agent as an extension agent of the Windows SNMP service.
//
// The service loads every agent listed in its ExtensionAgents key: each value
// there holds the path, below HKEY_LOCAL_MACHINE, of one agent's own key. The
// agent is registered when the list holds a value whose data is the path of
// the agent's key. This library writes that value under one name of its own,
// the named registration, and also recognises the numbered values "1".."99"
// that older installers wrote: it reports them and removes them, one per call,
// but never writes one. Every call reads the registry afresh; the only thing
// left behind in the process is which of the two list-path constants was
// chosen last.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "operations.h"
#include "owners.h"
#include "zksupt.h"
#include "zktirn.h"

namespace zktirn {
namespace {

constexpr char kCommunitiesKeyPath[] = "SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\ValidCommunities";
// A WOW64 process is pointed at the alternate constant, a 64-bit one at the
// primary. Both texts name the same key, so whichever a concurrent call reads,
// it reaches the same list.
constexpr char kPrimaryListPath[] = "SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\ExtensionAgents";
constexpr char kAlternateListPath[] = "SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\ExtensionAgents";
// The agent's own key. Its path, with the NUL, is the data of a registration
// and is compared byte for byte, so every character counts.
constexpr char kAgentKeyPath[] =
    "SOFTWARE\\Quor Computer Corporation\\Kelvatrone\\Mirelstack\\SNMP Agent\\CurrentVersion";
constexpr size_t kAgentKeyPathLength = sizeof kAgentKeyPath - 1;
constexpr DWORD kAgentKeyPathBytes = sizeof kAgentKeyPath;

constexpr char kNamedRegistration[] = "SysMgmtMirelstack";
constexpr unsigned kFirstNumbered = 1;
constexpr unsigned kLastNumbered = 99;
constexpr size_t kValueNameSize = 256;

// Every key of the service is opened for full access, also to test that it
// exists: a caller that could not change the list is told the service is
// missing rather than be let through to fail later.
constexpr REGSAM kKeyAccess = KEY_ALL_ACCESS;
constexpr DWORD kOpenOptions = 0;
// Registration values longer than this cannot be read and count as absent.
constexpr DWORD kScratchSize = 8193;
constexpr BYTE kGuardByte = 0xFF;

constexpr uint16_t kDone = 1;
constexpr uint16_t kRegistered = 1;
constexpr uint16_t kNotRegistered = 0;

static_assert(sizeof kCommunitiesKeyPath - 1 == 66);
static_assert(sizeof kPrimaryListPath - 1 == 65);
static_assert(kAgentKeyPathLength == 82 && kAgentKeyPathBytes == 83);

// The extension-agent list path: set at the start of every registration call,
// possibly on several threads at once, and read by the calls that follow.
std::atomic<const char*> gExtensionAgentsPath{kPrimaryListPath};

using Scratch = unique_sm_ptr<BYTE>;

zk::unique_hkey OpenKey(const char* path) noexcept {
    zk::unique_hkey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, kOpenOptions, kKeyAccess, key.put()) != ERROR_SUCCESS)
        key.release();  // a failed open leaves no key to close
    return key;
}

zk::unique_hkey OpenListKey() noexcept { return OpenKey(gExtensionAgentsPath.load()); }

Scratch ObtainScratch() noexcept { return Scratch(static_cast<BYTE*>(SMAllocMem(kScratchSize))); }

bool RunsUnderWow64(BOOL* wow64) noexcept {
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    const HMODULE kernel = GetModuleHandleA("kernel32");
    if (kernel == nullptr) return false;
    // Looked up rather than imported, so that the library still loads on a
    // system without it.
    const auto isWow64Process = reinterpret_cast<IsWow64ProcessFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")));
    return isWow64Process != nullptr && isWow64Process(GetCurrentProcess(), wow64) != FALSE;
}

// The alternate list path may be missing where only the primary one was set
// up. It is created only when the primary key exists, so that no list key
// appears on a machine without the SNMP service.
void EnsureAlternateListKey() noexcept {
    if (OpenKey(kAlternateListPath)) return;
    if (!OpenKey(kPrimaryListPath)) return;
    zk::unique_hkey created;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, kAlternateListPath, 0, nullptr, REG_OPTION_NON_VOLATILE, kKeyAccess, nullptr,
                    created.put(), nullptr);
}

// Failures here are silent: a list key that cannot be reached shows up as 300
// from the check that runs next.
void SelectExtensionAgentsPath() noexcept {
    gExtensionAgentsPath.store(kPrimaryListPath);
    BOOL wow64 = FALSE;
    if (RunsUnderWow64(&wow64) && wow64 == TRUE) gExtensionAgentsPath.store(kAlternateListPath);
    if (wow64 != TRUE) return;
    EnsureAlternateListKey();
}

int32_t CheckSNMPServiceKeys() noexcept {
    if (!OpenKey(kCommunitiesKeyPath)) return ZKTIRN_STATUS_SNMP_SERVICE_MISSING;
    if (!OpenListKey()) return ZKTIRN_STATUS_SNMP_SERVICE_MISSING;
    return ZKTIRN_STATUS_SUCCESS;
}

int32_t CheckAgentKey() noexcept {
    return OpenKey(kAgentKeyPath) ? ZKTIRN_STATUS_SUCCESS : ZKTIRN_STATUS_NOT_PRESENT;
}

// Reads one value into the scratch buffer. Any failure, a value too long for
// the buffer included, means the value is not there.
bool QueryValue(HKEY key, const char* name, BYTE* scratch, DWORD* type, DWORD* size) noexcept {
    *size = kScratchSize;
    return RegQueryValueExA(key, name, nullptr, type, scratch, size) == ERROR_SUCCESS;
}

// Judges only the bytes the query returned: the text runs to the first NUL
// among them or to their end, and whatever an earlier query left in the
// buffer beyond them is never read.
bool IsAgentKeyPath(const BYTE* data, DWORD size) noexcept {
    const BYTE* end = data + size;
    const auto textLength = static_cast<size_t>(std::find(data, end, BYTE{0}) - data);
    return textLength == kAgentKeyPathLength && std::memcmp(data, kAgentKeyPath, kAgentKeyPathLength) == 0;
}

// The named registration counts whenever it can be read, whatever it holds.
bool NamedRegistrationPresent(HKEY listKey, BYTE* scratch) noexcept {
    DWORD size = 0;
    return QueryValue(listKey, kNamedRegistration, scratch, nullptr, &size);
}

// A numbered value found to be a registration; its data is in the scratch
// buffer.
struct NumberedValue {
    DWORD type = REG_NONE;
    DWORD size = 0;
};

// Looks at "1".."99" in ascending order and stops at the first registration;
// its name is left in valueName.
bool FindNumberedRegistration(HKEY listKey, BYTE* scratch, char (&valueName)[kValueNameSize],
                              NumberedValue* found) noexcept {
    for (unsigned number = kFirstNumbered; number <= kLastNumbered; ++number) {
        // Two digits at most: they always fit.
        (void)std::snprintf(valueName, sizeof valueName, "%u", number);
        if (QueryValue(listKey, valueName, scratch, &found->type, &found->size) &&
            IsAgentKeyPath(scratch, found->size))
            return true;
    }
    return false;
}

// What RemoveNumberedRegistration deleted, so that an enable that then fails
// can put it back as it was. Empty when nothing was deleted.
struct RemovedRegistration {
    char name[kValueNameSize] = {};
    NumberedValue value;
    Scratch data;  // the removal's own scratch buffer, holding the deleted data

    explicit operator bool() const noexcept { return static_cast<bool>(data); }
};

// Deletes the lowest numbered registration, if there is one.
int32_t RemoveNumberedRegistration(RemovedRegistration* removed) noexcept {
    const zk::unique_hkey listKey = OpenListKey();
    if (!listKey) return ZKTIRN_STATUS_SNMP_SERVICE_MISSING;
    Scratch scratch = ObtainScratch();
    if (!scratch) return ZKTIRN_STATUS_NO_MEMORY;
    if (!FindNumberedRegistration(listKey.get(), scratch.get(), removed->name, &removed->value))
        return ZKTIRN_STATUS_SUCCESS;
    if (RegDeleteValueA(listKey.get(), removed->name) != ERROR_SUCCESS) return ZKTIRN_STATUS_FAILED;
    removed->data = std::move(scratch);
    return ZKTIRN_STATUS_SUCCESS;
}

// Best effort: the enable reports its own failure whether this works or not.
void RestoreRegistration(const RemovedRegistration& removed) noexcept {
    const zk::unique_hkey listKey = OpenListKey();
    if (!listKey) return;
    // The registry counts a NUL lying just past string data as part of the
    // value, and looks at that byte even for data that fills the whole
    // buffer; a copy with a guard byte after it keeps the value exactly as
    // long as it was.
    BYTE copy[kScratchSize + 1];
    std::memcpy(copy, removed.data.get(), removed.value.size);
    copy[removed.value.size] = kGuardByte;
    RegSetValueExA(listKey.get(), removed.name, 0, removed.value.type, copy, removed.value.size);
}

int32_t WriteNamedRegistration() noexcept {
    const zk::unique_hkey listKey = OpenListKey();
    if (!listKey) return ZKTIRN_STATUS_SNMP_SERVICE_MISSING;
    const auto* data = reinterpret_cast<const BYTE*>(kAgentKeyPath);
    if (RegSetValueExA(listKey.get(), kNamedRegistration, 0, REG_SZ, data, kAgentKeyPathBytes) !=
        ERROR_SUCCESS)
        return ZKTIRN_STATUS_FAILED;
    return ZKTIRN_STATUS_SUCCESS;
}

// The list key and a scratch buffer, as every registration call holds them
// after its prechecks. The buffer is declared last so that it goes first.
struct ListAccess {
    zk::unique_hkey key;
    Scratch scratch;
};

int32_t BeginRegistrationCall(ListAccess* access) noexcept {
    SelectExtensionAgentsPath();
    if (const int32_t status = CheckSNMPServiceKeys(); status != ZKTIRN_STATUS_SUCCESS) return status;
    if (const int32_t status = CheckAgentKey(); status != ZKTIRN_STATUS_SUCCESS) return status;
    access->key = OpenListKey();
    if (!access->key) return ZKTIRN_STATUS_SNMP_SERVICE_MISSING;
    access->scratch = ObtainScratch();
    if (!access->scratch) {
        access->key.reset();
        return ZKTIRN_STATUS_NO_MEMORY;
    }
    return ZKTIRN_STATUS_SUCCESS;
}

int32_t RegisterAgent() noexcept {
    {
        ListAccess access;
        if (const int32_t status = BeginRegistrationCall(&access); status != ZKTIRN_STATUS_SUCCESS)
            return status;
        if (NamedRegistrationPresent(access.key.get(), access.scratch.get())) return ZKTIRN_STATUS_SUCCESS;
    }
    RemovedRegistration removed;
    if (const int32_t status = RemoveNumberedRegistration(&removed); status != ZKTIRN_STATUS_SUCCESS)
        return status;
    const int32_t status = WriteNamedRegistration();
    // A failed enable must not leave a registered agent unregistered.
    if (status != ZKTIRN_STATUS_SUCCESS && removed) RestoreRegistration(removed);
    return status;
}

int32_t UnregisterAgent() noexcept {
    {
        ListAccess access;
        if (const int32_t status = BeginRegistrationCall(&access); status != ZKTIRN_STATUS_SUCCESS)
            return status;
        const bool named = NamedRegistrationPresent(access.key.get(), access.scratch.get());
        access.scratch.reset();
        if (named)
            return RegDeleteValueA(access.key.get(), kNamedRegistration) == ERROR_SUCCESS
                       ? ZKTIRN_STATUS_SUCCESS
                       : ZKTIRN_STATUS_FAILED;
    }
    RemovedRegistration removed;
    return RemoveNumberedRegistration(&removed);
}

int32_t ReportRegistration(uint16_t* registered) noexcept {
    ListAccess access;
    if (const int32_t status = BeginRegistrationCall(&access); status != ZKTIRN_STATUS_SUCCESS) return status;
    char valueName[kValueNameSize];
    NumberedValue numbered;
    const bool found = NamedRegistrationPresent(access.key.get(), access.scratch.get()) ||
                       FindNumberedRegistration(access.key.get(), access.scratch.get(), valueName, &numbered);
    *registered = found ? kRegistered : kNotRegistered;
    return ZKTIRN_STATUS_SUCCESS;
}

// The caller's first flag says the call ran to its end, whatever the result.
int32_t Finish(uint16_t* done, int32_t status) noexcept {
    *done = kDone;
    return status;
}

}  // namespace

int32_t EnableSnmpRegistration(uint16_t* done) {
    if (done == nullptr) return ZKTIRN_STATUS_INVALID_PARAMETER;
    return Finish(done, RegisterAgent());
}

int32_t DisableSnmpRegistration(uint16_t* done) {
    if (done == nullptr) return ZKTIRN_STATUS_INVALID_PARAMETER;
    return Finish(done, UnregisterAgent());
}

int32_t GetSnmpRegistration(uint16_t* done, uint16_t* registered) {
    if (done == nullptr) return ZKTIRN_STATUS_INVALID_PARAMETER;
    if (registered == nullptr) return Finish(done, ZKTIRN_STATUS_INVALID_PARAMETER);
    return Finish(done, ReportRegistration(registered));
}

}  // namespace zktirn
