// Who may do what in the agent: the user access level, read from a static and
// a dynamic INI file and set by name in the dynamic one, and the levels of the
// three user groups, which never fall below a group's base level and change
// only where the group's elevation permission in the static file allows it.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>

#include "ini_location.h"
#include "operations.h"
#include "zksupt.h"
#include "zktirn.h"

namespace zktirn {
namespace {

// Levels are ordered as unsigned numbers; 0 is no level at all.
constexpr uint32_t kNoLevel = 0;
constexpr uint32_t kLevelUser = ZKTIRN_LEVEL_USER;
constexpr uint32_t kLevelPowerUser = ZKTIRN_LEVEL_POWERUSER;
constexpr uint32_t kLevelAdmin = ZKTIRN_LEVEL_ADMIN;

// The spellings of the levels in the INI files. Every level read gets the
// whole table; the set operations write only the names of real levels, so
// "INVALID" and "DEFAULT" exist only to be read as no level.
constexpr SMEnumEntry kLevelNames[] = {
    {"INVALID", kNoLevel},
    {"DEFAULT", kNoLevel},
    {"user", kLevelUser},
    {"poweruser", kLevelPowerUser},
    {"admin", kLevelAdmin},
};
constexpr int32_t kLevelNameRows = static_cast<int32_t>(std::size(kLevelNames));
// Stored names match the table ignoring case and surrounding blanks.
constexpr uint16_t kLevelNameMatch = 0;

// The user access level: the dynamic file's value wins over the static one's.
constexpr char kAccessStaticFile[] = "zkdmst64.ini";
constexpr char kAccessDynamicFile[] = "zkdmdy64.ini";
constexpr char kAccessSection[] = "ZKSMIL";
constexpr char kAccessKey[] = "useraccess.rpl";
// What a user has when neither file says otherwise.
constexpr uint32_t kAccessFallbackLevel = kLevelUser;

// Elevation permissions live in the static file, group levels in the dynamic.
constexpr char kPermissionFile[] = "zksmst64.ini";
constexpr char kPermissionSection[] = "SC";
constexpr char kGroupLevelFile[] = "zksmdy64.ini";
constexpr char kGroupLevelSection[] = "UGC";

constexpr uint16_t kMayNotBeSet = 0;
constexpr uint16_t kMayBeSet = 1;

struct UserGroup {
    uint32_t id;
    uint32_t baseLevel;
    const char* permissionKey;
    uint16_t defaultPermission;  // when the static file says nothing
    const char* levelKey;
};

constexpr UserGroup kUserGroups[] = {
    {1, kLevelUser, "Hk3vRm8QzL", kMayNotBeSet, "Xf2LoV6rMh"},
    {3, kLevelPowerUser, "Wc5nTq2XeJ", kMayBeSet, "Ja9ZeP3wYc"},
    {7, kLevelAdmin, "Bu7yGd4KsN", kMayBeSet, "Tn4HbU8gDq"},
};

// The group with this identifier, or null; all 32 bits must match.
const UserGroup* FindGroup(uint32_t id) {
    const auto* group = std::find_if(std::begin(kUserGroups), std::end(kUserGroups),
                                     [id](const UserGroup& g) { return g.id == id; });
    return group == std::end(kUserGroups) ? nullptr : group;
}

// The name a level is stored under, or null for anything but a real level.
const char* LevelName(uint32_t level) {
    if (level == kNoLevel) return nullptr;
    const auto* row = std::find_if(std::begin(kLevelNames), std::end(kLevelNames),
                                   [level](const SMEnumEntry& e) { return e.value == level; });
    return row == std::end(kLevelNames) ? nullptr : row->name;
}

// The level stored under the key, kNoLevel where nothing usable is
// stored, or nothing when the file's path cannot be built. The path is gone
// again before this returns, so a caller's next path is built after it.
std::optional<uint32_t> ReadLevel(const char* fileName, const char* section, const char* key) {
    const auto path = MakeIniPath(fileName);
    if (!path) return std::nullopt;
    return SMReadINIEnums32Value(section, key, kLevelNames, kLevelNameRows, kLevelNameMatch,
                                 path.get(), kIniAccessFlags);
}

// Stores a level name as text; a null name removes the key. Returns the
// writer's status as it comes, or -1 when the path cannot be built.
int32_t WriteLevelName(const char* fileName, const char* section, const char* key, const char* name) {
    const auto path = MakeIniPath(fileName);
    if (!path) return ZKTIRN_STATUS_FAILED;
    const auto size = name == nullptr ? 0 : static_cast<int32_t>(std::strlen(name) + 1);
    return SMWriteINIPathFileValue(section, key, SM_INI_TYPE_TEXT, name, size, path.get(),
                                   kIniAccessFlags);
}

// Statuses with which the read has answered and left the permission
// variable telling: the value, or the group's default where the file or
// the key is absent or the value empty (which the profile functions also
// read as absent).
bool IsAnsweredRead(int32_t status) {
    return status == SM_STATUS_OK || status == SM_STATUS_NO_FILE || status == SM_STATUS_NOT_FOUND ||
           status == SM_STATUS_EMPTY;
}

// A value is stored but is no boolean the library can read.
bool IsUnusableValue(int32_t status) {
    return status == SM_STATUS_NOT_A_NUMBER || status == SM_STATUS_DOES_NOT_FIT;
}

// Whether the group's level may be set (non-zero) at all, into *permission.
// A static file that cannot be reached, or says nothing, leaves the group's
// default. A stored value that is no usable boolean counts as 0: the profile
// functions read "0 ; locked by policy", "0x0" or "0." as 0, so whoever
// wrote it meant to lock the group, and the default would grant what the
// file forbids. A file that exists but cannot be read fails closed: the
// read's status is returned, and must refuse the set, since whoever can hold
// that file open or spoil it must not thereby lift a stored 0.
int32_t ReadElevationPermission(const UserGroup& group, uint16_t* permission) {
    *permission = group.defaultPermission;
    const auto path = MakeIniPath(kPermissionFile);
    if (!path) return ZKTIRN_STATUS_SUCCESS;
    // The variable is its own default, so whatever an answered read leaves
    // there is the answer.
    int32_t size = kBoolValueSize;
    const int32_t status = SMReadINIPathFileValue(kPermissionSection, group.permissionKey, SM_INI_TYPE_BOOL16,
                                                  permission, &size, permission, kBoolValueSize, path.get(),
                                                  kIniAccessFlags);
    if (IsUnusableValue(status)) {
        *permission = kMayNotBeSet;
        return ZKTIRN_STATUS_SUCCESS;
    }
    return IsAnsweredRead(status) ? ZKTIRN_STATUS_SUCCESS : status;
}

}  // namespace

int32_t GetUserAccessLevel(uint32_t* level) {
    if (level == nullptr) return ZKTIRN_STATUS_INVALID_PARAMETER;
    uint32_t effective = kAccessFallbackLevel;
    const auto fromStatic = ReadLevel(kAccessStaticFile, kAccessSection, kAccessKey);
    if (!fromStatic) return ZKTIRN_STATUS_FAILED;
    if (*fromStatic != kNoLevel) effective = *fromStatic;
    // A dynamic level wins even where it is lower than the static one.
    const auto fromDynamic = ReadLevel(kAccessDynamicFile, kAccessSection, kAccessKey);
    if (!fromDynamic) return ZKTIRN_STATUS_FAILED;
    if (*fromDynamic != kNoLevel) effective = *fromDynamic;
    *level = effective;
    return ZKTIRN_STATUS_SUCCESS;
}

int32_t SetUserAccessLevel(uint32_t level) {
    const char* name = LevelName(level);
    if (name == nullptr) return ZKTIRN_STATUS_INVALID_PARAMETER;
    return WriteLevelName(kAccessDynamicFile, kAccessSection, kAccessKey, name);
}

int32_t GetUserGroupLevel(uint32_t groupId, uint32_t* level) {
    if (level == nullptr) return ZKTIRN_STATUS_INVALID_PARAMETER;
    const UserGroup* group = FindGroup(groupId);
    if (group == nullptr) return ZKTIRN_STATUS_INVALID_PARAMETER;
    const auto stored = ReadLevel(kGroupLevelFile, kGroupLevelSection, group->levelKey);
    if (!stored) return ZKTIRN_STATUS_FAILED;
    // No level stored (0) is below every base level, like a stored lower one.
    *level = std::max(*stored, group->baseLevel);
    return ZKTIRN_STATUS_SUCCESS;
}

int32_t SetUserGroupLevel(uint32_t groupId, uint32_t level) {
    const UserGroup* group = FindGroup(groupId);
    if (group == nullptr) return ZKTIRN_STATUS_INVALID_PARAMETER;
    // The permission comes first: a group that may not be set is refused
    // whatever level is asked for.
    uint16_t permission = kMayNotBeSet;
    if (const int32_t unread = ReadElevationPermission(*group, &permission); unread != ZKTIRN_STATUS_SUCCESS)
        return unread;
    if (permission == kMayNotBeSet) return ZKTIRN_STATUS_INVALID_PARAMETER;
    const char* name = LevelName(level);
    if (name == nullptr || level < group->baseLevel) return ZKTIRN_STATUS_INVALID_PARAMETER;
    // Back at the base level, nothing needs storing: removing the key lets
    // every later read fall back to the base level.
    const char* stored = level == group->baseLevel ? nullptr : name;
    return WriteLevelName(kGroupLevelFile, kGroupLevelSection, group->levelKey, stored);
}

}  // namespace zktirn
