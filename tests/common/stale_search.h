// Makes every write of zksupt64.dll look for stale temporary files, which it
// otherwise does about one write in sixteen, at random (it decides with a
// one-byte draw from BCryptGenRandom, and looks when the byte is a multiple
// of sixteen): the draw is patched to zero, through the DLL's import table,
// while this object lives.
#pragma once

#include "iat_patch.h"

namespace zktest {

class StaleSearchOnEveryWrite {
public:
    StaleSearchOnEveryWrite();

private:
    ImportPatch random_;
};

}  // namespace zktest
