// A stand-in for zktirn64.dll, planted where the tool must not look: every
// export returns a status that neither library ever returns, so output that
// carries it shows which DLL answered.
#pragma once

#include <cstdint>

namespace zktest {

inline constexpr int32_t kStandInStatus = 22295;

// Where it lies, from the test program's folder.
inline constexpr char kStandInPath[] = "stand_in\\zktirn64.dll";

}  // namespace zktest
