/*
 * Compiling is the check: both headers must work as plain C and bear being included twice.
 */
#include "zktirn.h"
#include "zksupt.h"
#include "zktirn.h"
#include "zksupt.h"

int zk_header_check_c(void) { return ZKTIRN_STATUS_NOT_PRESENT + SM_STATUS_OK; }
