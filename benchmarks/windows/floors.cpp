// Deliberately bare: raw handles closed by hand and few small functions the
// compiler might not inline, so that the floor is the calls and little else.
// Only the paths the benchmark drives need to be right; the failure paths
// return what the operations return so that a check can compare them.
#include "floors.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "ini_layout.h"
#include "zksupt.h"

namespace zkbench::floors {
namespace {

constexpr DWORD kScratchSize = 8193;
constexpr DWORD kAgentPathBytes = sizeof kAgentKeyPath;  // with its NUL: 83
constexpr size_t kAgentPathChars = kAgentPathBytes - 1;
constexpr int kHighestNumbered = 99;

constexpr int32_t kProduct = 34;
constexpr int32_t kPathType = 64;
constexpr uint16_t kAccess = 1;

// Two names give 0, which the level readers treat as no level stored. ReadLevel passes the entry
// count 5 separately, so it has to follow this table.
const SMEnumEntry kLevelNames[] = {
    {"INVALID", 0}, {"DEFAULT", 0}, {"user", 1}, {"poweruser", 3}, {"admin", 7},
};

void SelectExtensionAgentsPath() {
    using IsWow64Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
    BOOL wow64 = FALSE;
    HMODULE kernel = GetModuleHandleA("kernel32");
    if (kernel == nullptr) return;
    auto fn = reinterpret_cast<IsWow64Fn>(reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")));
    if (fn != nullptr) fn(GetCurrentProcess(), &wow64);
    // A 64-bit process never runs under WOW64: nothing more to do.
}

// Asks for full access, so a key that exists but cannot be opened that way counts as missing too.
bool Opens(const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// A missing communities or list key gives 300, a missing agent key 301. The first failure ends the
// checks, so with all present three opens are made.
int32_t Prechecks() {
    SelectExtensionAgentsPath();
    if (!Opens(kCommunitiesPath) || !Opens(kExtensionAgentsPath)) return 300;
    if (!Opens(kAgentKeyPath)) return 301;
    return 0;
}

// RegQueryValueExA reads size as the capacity and overwrites it with the length found, so it is
// reset before each query. A value too large for the buffer counts as not found.
bool Query(HKEY key, const char* name, BYTE* buffer, DWORD* size) {
    *size = kScratchSize;
    return RegQueryValueExA(key, name, nullptr, nullptr, buffer, size) == ERROR_SUCCESS;
}

// On success name holds the matching number, lowest first, for the caller to delete. It needs room
// for 256 characters, and after a miss it is left at 99.
bool FindNumbered(HKEY key, BYTE* buffer, char* name) {
    for (int n = 1; n <= kHighestNumbered; ++n) {
        std::snprintf(name, 256, "%u", static_cast<unsigned>(n));
        DWORD size = 0;
        if (!Query(key, name, buffer, &size)) continue;
        // Data of 82 bytes matches as it is; 83 or more must have a NUL at index 82, so a longer
        // path that merely begins the same way fails. Testing size first keeps bytes from an
        // earlier query out of the comparison.
        if (size >= kAgentPathChars && std::memcmp(buffer, kAgentKeyPath, kAgentPathChars) == 0 &&
            (size == kAgentPathChars || buffer[kAgentPathChars] == 0))
            return true;
    }
    return false;
}

// Opens the list key and allocates a buffer for itself, so callers can release theirs beforehand.
// Finding no number is a success and returns 0.
int32_t RemoveNumbered() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kExtensionAgentsPath, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return 300;
    auto* buffer = static_cast<BYTE*>(SMAllocMem(kScratchSize));
    if (buffer == nullptr) {
        RegCloseKey(key);
        return 272;
    }
    char name[256];
    const bool found = FindNumbered(key, buffer, name);
    SMFreeMem(buffer);
    int32_t result = 0;
    if (found && RegDeleteValueA(key, name) != ERROR_SUCCESS) result = -1;
    RegCloseKey(key);
    return result;
}

// The common start: prechecks, the list key, the scratch buffer.
int32_t Start(HKEY* key, BYTE** buffer) {
    // On 0 the caller owns the open key and the buffer and must release both. On other statuses
    // nothing is left to release.
    if (int32_t status = Prechecks(); status != 0) return status;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kExtensionAgentsPath, 0, KEY_ALL_ACCESS, key) != ERROR_SUCCESS)
        return 300;
    *buffer = static_cast<BYTE*>(SMAllocMem(kScratchSize));
    if (*buffer == nullptr) {
        RegCloseKey(*key);
        return 272;
    }
    return 0;
}

int32_t WriteNamed() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kExtensionAgentsPath, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return 300;
    // The length is 83 because REG_SZ data includes the terminating NUL.
    const LSTATUS status = RegSetValueExA(key, kNamedRegistration, 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(kAgentKeyPath), kAgentPathBytes);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? 0 : -1;
}

bool IsAbsent(int32_t status) { return status == SM_STATUS_NO_FILE || status == SM_STATUS_NOT_FOUND; }

// value is passed twice, each time with 2 bytes, so callers give it a starting content before the
// call.
int32_t ReadBool(const char* section, const char* key, uint16_t* value, const char* path) {
    int32_t size = 2;
    return SMReadINIPathFileValue(section, key, SM_INI_TYPE_BOOL16, value, &size, value, 2, path, kAccess);
}

// 0 can mean either no usable level or no path, so pathBuilt tells the two apart and callers
// return -1 for the latter.
uint32_t ReadLevel(const char* file, const char* section, const char* key, bool* pathBuilt) {
    char* path = SMMakePathFileNameByPIDAndType(kProduct, kPathType, "ini", file);
    *pathBuilt = path != nullptr;
    if (path == nullptr) return 0;
    const uint32_t level = SMReadINIEnums32Value(section, key, kLevelNames, 5, 0, path, kAccess);
    SMFreeMem(path);
    return level;
}

// Null for anything but 1, 3 and 7, which the setters use as their range check: level 2 gives 271.
const char* LevelName(uint32_t level) {
    switch (level) {
        case 1: return "user";
        case 3: return "poweruser";
        case 7: return "admin";
        default: return nullptr;
    }
}

using zktest::AgentGroup;
using zktest::FindAgentGroup;

int32_t StoreSets(uint16_t createIfAbsent, uint16_t value) {
    char* path = SMMakePathFileNameByPIDAndType(kProduct, kPathType, "ini", zktest::kSetsFile);
    if (path == nullptr) return -1;
    if (createIfAbsent == 0) {
        uint16_t existing = value;
        if (IsAbsent(ReadBool(zktest::kSetsSection, zktest::kSetsKey, &existing, path))) {
            SMFreeMem(path);
            return 301;
        }
    }
    const int32_t status =
        SMWriteINIPathFileValue(zktest::kSetsSection, zktest::kSetsKey, SM_INI_TYPE_BOOL16, &value, 2, path, kAccess);
    SMFreeMem(path);
    return status;
}

}  // namespace

// Counts any data under the named value as registered. Otherwise the numbered entry goes first and
// the named one is written only if that worked. done becomes 1 on failures too.
int32_t EnableSnmp(uint16_t* done) {
    HKEY key = nullptr;
    BYTE* buffer = nullptr;
    int32_t result = Start(&key, &buffer);
    if (result == 0) {
        DWORD size = 0;
        const bool named = Query(key, kNamedRegistration, buffer, &size);
        SMFreeMem(buffer);
        RegCloseKey(key);
        if (!named) {
            result = RemoveNumbered();
            if (result == 0) result = WriteNamed();
        }
    }
    *done = 1;
    return result;
}

int32_t DisableSnmp(uint16_t* done) {
    HKEY key = nullptr;
    BYTE* buffer = nullptr;
    int32_t result = Start(&key, &buffer);
    if (result == 0) {
        DWORD size = 0;
        const bool named = Query(key, kNamedRegistration, buffer, &size);
        SMFreeMem(buffer);
        // The key stays open on this branch because the deletion needs it; the other branch closes
        // it, as RemoveNumbered opens its own.
        if (named) {
            if (RegDeleteValueA(key, kNamedRegistration) != ERROR_SUCCESS) result = -1;
            RegCloseKey(key);
        } else {
            RegCloseKey(key);
            result = RemoveNumbered();
        }
    }
    *done = 1;
    return result;
}

int32_t GetSnmpStatus(uint16_t* done, uint16_t* registered) {
    HKEY key = nullptr;
    BYTE* buffer = nullptr;
    int32_t result = Start(&key, &buffer);
    if (result == 0) {
        DWORD size = 0;
        char name[256];
        // A named hit costs one query, a complete miss 1 + 99 = 100. registered is stored only
        // when the status is 0.
        const bool found = Query(key, kNamedRegistration, buffer, &size) || FindNumbered(key, buffer, name);
        SMFreeMem(buffer);
        RegCloseKey(key);
        *registered = found ? 1 : 0;
    }
    *done = 1;
    return result;
}

int32_t EnableSnmpSets(uint16_t createIfAbsent) { return StoreSets(createIfAbsent, 1); }

int32_t DisableSnmpSets(uint16_t createIfAbsent) { return StoreSets(createIfAbsent, 0); }

int32_t GetSnmpSetsStatus(uint16_t absentOk, uint16_t* enabled) {
    char* path = SMMakePathFileNameByPIDAndType(kProduct, kPathType, "ini", zktest::kSetsFile);
    if (path == nullptr) return -1;
    *enabled = 0;
    const int32_t status = ReadBool(zktest::kSetsSection, zktest::kSetsKey, enabled, path);
    SMFreeMem(path);
    // These three statuses count as success, with enabled left as the read returned it.
    if (status == 0 || status == SM_STATUS_EMPTY || status == SM_STATUS_NOT_A_NUMBER ||
        status == SM_STATUS_DOES_NOT_FIT)
        return 0;
    if (IsAbsent(status)) return absentOk == 1 ? 0 : 301;
    return status;
}

// Starts from 1 and lets each nonzero level replace it, the dynamic file last: static 3 and
// dynamic 7 give 7, neither gives 1. level is not written when a path could not be built.
int32_t GetUserAccessLevel(uint32_t* level) {
    if (level == nullptr) return 271;
    uint32_t working = 1;
    bool built = false;
    using zktest::kAccessKey, zktest::kAccessSection;
    if (uint32_t s = ReadLevel(zktest::kAccessStaticFile, kAccessSection, kAccessKey, &built); s != 0) working = s;
    if (!built) return -1;
    if (uint32_t d = ReadLevel(zktest::kAccessDynamicFile, kAccessSection, kAccessKey, &built); d != 0) working = d;
    if (!built) return -1;
    *level = working;
    return 0;
}

int32_t SetUserAccessLevel(uint32_t level) {
    const char* name = LevelName(level);
    if (name == nullptr) return 271;
    char* path = SMMakePathFileNameByPIDAndType(kProduct, kPathType, "ini", zktest::kAccessDynamicFile);
    if (path == nullptr) return -1;
    const auto size = static_cast<int32_t>(std::strlen(name) + 1);
    const int32_t status =
        SMWriteINIPathFileValue(zktest::kAccessSection, zktest::kAccessKey, SM_INI_TYPE_TEXT, name, size, path,
                                kAccess);
    SMFreeMem(path);
    return status;
}

// The group number is the lowest level reported: for group 3 a stored 1 gives 3, a stored 7 gives
// 7, and nothing stored gives 3.
int32_t GetUserGroupLevel(uint32_t group, uint32_t* level) {
    if (level == nullptr) return 271;
    const AgentGroup* keys = FindAgentGroup(group);
    if (keys == nullptr) return 271;
    bool built = false;
    const uint32_t stored = ReadLevel(zktest::kGroupDynamicFile, zktest::kGroupSection, keys->levelKey, &built);
    if (!built) return -1;
    *level = stored != 0 && stored >= group ? stored : group;
    return 0;
}

int32_t SetUserGroupLevel(uint32_t group, uint32_t level) {
    const AgentGroup* keys = FindAgentGroup(group);
    if (keys == nullptr) return 271;
    uint16_t permission = keys->defaultPermission;
    if (char* path = SMMakePathFileNameByPIDAndType(kProduct, kPathType, "ini", zktest::kGroupStaticFile)) {
        ReadBool(zktest::kPermissionSection, keys->permissionKey, &permission, path);
        SMFreeMem(path);
    }
    if (permission == 0) return 271;
    const char* name = LevelName(level);
    // Levels lower than the group are refused: group 3 accepts 3 and 7 but not 1.
    if (name == nullptr || level < group) return 271;
    char* path = SMMakePathFileNameByPIDAndType(kProduct, kPathType, "ini", zktest::kGroupDynamicFile);
    if (path == nullptr) return -1;
    // A level equal to the group is what GetUserGroupLevel reports with nothing stored, so a null
    // value of size 0 goes out in place of the name: group 3 with level 3 clears the key, level 7
    // stores admin.
    const bool reset = level == group;
    const int32_t status =
        SMWriteINIPathFileValue(zktest::kGroupSection, keys->levelKey, SM_INI_TYPE_TEXT, reset ? nullptr : name,
                                reset ? 0 : static_cast<int32_t>(std::strlen(name) + 1), path, kAccess);
    SMFreeMem(path);
    return status;
}

}  // namespace zkbench::floors
