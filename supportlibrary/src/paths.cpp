#include "zksupt.h"

extern "C" char* SMMakePathFileNameByPIDAndType(int32_t, int32_t, const char*, const char*) {
    return nullptr;  // not built yet
}
