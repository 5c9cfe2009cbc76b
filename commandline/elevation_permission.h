// A group's elevation permission, as an administrator sets it: whether the
// level of group 1, 3 or 7 may be changed at all is a boolean in the
// static group file, which zktirn64.dll reads before every change of a
// group's level and which no export reports. The tool names it where a
// change depends on it or is refused by it, so that the way to allow the
// change is in the message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ini_files.h"

namespace zktirnctl {

inline constexpr char kPermissionFile[] = "zksmst64.ini";

struct ElevationPermission {
    uint32_t group;
    IniFileName file;
    std::string_view section;
    std::string_view key;
    // What the key is set to to allow a change; "0" refuses it. Where the
    // key is missing, group 1 may not be changed and groups 3 and 7 may.
    std::string_view allowingValue;
};

// The permission of a group of levels.h, its file's path named as
// zktirn64.dll's is.
ElevationPermission PermissionOf(uint32_t group, const Exports& exports);

// "Hk3vRm8QzL=1 in section [SC] of zksmst64.ini (C:\...\zksmst64.ini)":
// what an administrator sets to allow the group's changes.
std::string AllowingSetting(const ElevationPermission& permission);
// {"file": {"name", "path"}, "section", "key", "allowingValue"}.
Json ToJson(const ElevationPermission& permission);

}  // namespace zktirnctl
