// A stand-in for zktirn64.dll, planted where the tool must not look: every
// export returns a status that neither library ever returns, so output that
// carries it shows which DLL answered.
#pragma once

#include <cstdint>

namespace zktest {

inline constexpr int32_t kStandInStatus = 22295;

// Beside the test program: stand_in\zktirn64.dll.
inline constexpr char kStandInFolder[] = "stand_in\\";

}  // namespace zktest
