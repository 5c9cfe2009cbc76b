// Counts the opens that zksupt64.dll makes of one file, through its import
// of CreateFileW: a read that opens nothing was served from the read cache.
// Opens of any other file (a lock file, a temporary file) are not counted,
// so how a write or a read coordinates with others does not show here. One
// counter at a time in a process: the patched slot is shared.
#pragma once

#include <functional>
#include <string>

#include "iat_patch.h"

namespace zktest {

class OpenCounter {
public:
    OpenCounter();
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    // How many times the library opened a file of path's name while f ran.
    int OpensOfDuring(const std::string& path, const std::function<void()>& f);

private:
    ImportPatch patch_;
};

}  // namespace zktest
