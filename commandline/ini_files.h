// The agent's INI files as a refusal names them: the bare name and the full
// path, which zksupt64.dll makes as it makes it for zktirn64.dll, so that
// both name the same file under the same settings (ZKSUPT_ROOT, DataRoot).
// The tool opens none of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json.h"
#include "library.h"

namespace zktirnctl {

struct IniFileName {
    std::string name;  // "zksndy64.ini"
    // In UTF-8; none where zksupt64.dll could not make it.
    std::optional<std::string> path;
};

// Whether a failing status is a refusal about an INI file itself: read-only
// or closed, held, a folder or a link at its name, a planted entry at its
// folder's lock, not a text INI file, or its folder not to be created.
bool ConcernsAFile(int32_t status);
// Whether a read can have given it, as well as a write: all but the write's
// folder that could not be created (a read of a missing file is answered).
bool CanComeFromARead(int32_t status);

IniFileName NameIniFile(std::string_view name, const Exports& exports);

// "zksndy64.ini (C:\ProgramData\...\ini\zksndy64.ini)", or the name alone.
std::string InWords(const IniFileName& file);
// {"name": ..., "path": ...}, the path null where unknown.
Json ToJson(const IniFileName& file);

}  // namespace zktirnctl
