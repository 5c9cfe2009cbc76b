// Where the agent's INI files live, as the support library knows them, and
// the flags and sizes every INI read and write of the agent passes.
#pragma once

#include <cstdint>

#include "owners.h"
#include "zksupt.h"

namespace zktirn {

inline constexpr int32_t kIniProductId = 34;
inline constexpr int32_t kIniPathType = 64;
inline constexpr char kIniExtension[] = "ini";
inline constexpr uint16_t kIniAccessFlags = 1;
inline constexpr int32_t kBoolValueSize = 2;

// The full path of one of the agent's INI files, or empty.
inline unique_sm_ptr<char> MakeIniPath(const char* fileName) {
    return unique_sm_ptr<char>(
        SMMakePathFileNameByPIDAndType(kIniProductId, kIniPathType, kIniExtension, fileName));
}

}  // namespace zktirn
