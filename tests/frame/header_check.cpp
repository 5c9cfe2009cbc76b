/*
 * Compiles both headers as C++; the 16 bytes (8 + 4 + 4 padding) need 64-bit pointers.
 */
#include "zktirn.h"
#include "zksupt.h"

static_assert(sizeof(SMEnumEntry) == 16, "name pointer, then 32-bit value, padded");
int zk_header_check_cpp() { return ZKTIRN_STATUS_NOT_PRESENT; }
