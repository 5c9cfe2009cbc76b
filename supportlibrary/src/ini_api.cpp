#include "zksupt.h"

extern "C" int32_t SMReadINIPathFileValue(const char*, const char*, int32_t, void*, int32_t*,
                                          const void*, int32_t, const char*, uint16_t) {
    return SM_STATUS_BAD_ARGUMENT;  // not built yet
}

extern "C" int32_t SMWriteINIPathFileValue(const char*, const char*, int32_t, const void*, int32_t,
                                           const char*, uint16_t) {
    return SM_STATUS_BAD_ARGUMENT;  // not built yet
}

extern "C" uint32_t SMReadINIEnums32Value(const char*, const char*, const SMEnumEntry*, int32_t,
                                          uint16_t, const char*, uint16_t) {
    return 0;  // not built yet
}
