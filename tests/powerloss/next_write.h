// The write after the power comes back: a crash state laid out in a fresh
// folder, then one write through the real zksupt64.dll, with its clean-up of
// stale temporary files forced (the library draws it one write in sixteen).
// It must succeed, build on the state's INI file (the state's bytes with its
// one edit), and leave nothing beside the INI file: no lock file (the next
// writer takes over an empty one nobody holds, and its own goes when its
// handle closes) and no temporary file.
#pragma once

#include <string>

#include "crash_states.h"

namespace zkpl {

struct NextWrite {
    std::wstring ini;  // the INI file's path relative to the root
    const char* section;
    const char* key;
    const char* value;
};

// Lays out state under the folder `root` (made here, removed after) and
// makes the write. Empty when all went as above, else what did not.
std::string CheckNextWrite(const DiskState& state, const std::string& root, const NextWrite& write);

}  // namespace zkpl
