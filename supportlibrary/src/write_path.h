// One write of one value, from the folder's lock to the rename: the whole
// sequence, in the order it happens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ini_values.h"

namespace zksupt {

struct WriteRequest {
    const char* section;
    const char* key;
    zkini::ValueStyle style;
    bool remove = false;
    std::string_view text;  // what to store, unless remove
};

// Reads, edits and replaces the file at fullPath under its folder's write
// lock, every step in the one folder opened at the start (a missing folder
// is created first where the write needs it). The statuses of
// SMWriteINIPathFileValue.
int32_t WriteUnderLock(const WriteRequest& w, const std::wstring& fullPath);

}  // namespace zksupt
