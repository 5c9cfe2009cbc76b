// The user access privilege level and the privilege levels of the user groups.
#include "operations.h"
#include "zktirn.h"

namespace zktirn {

// Placeholder until the privilege operations are built: every one reports
// ZKTIRN_STATUS_FAILED. Remove this comment with the placeholders.
int32_t GetUserAccessLevel(uint32_t*) { return ZKTIRN_STATUS_FAILED; }
int32_t SetUserAccessLevel(uint32_t) { return ZKTIRN_STATUS_FAILED; }
int32_t GetUserGroupLevel(uint32_t, uint32_t*) { return ZKTIRN_STATUS_FAILED; }
int32_t SetUserGroupLevel(uint32_t, uint32_t) { return ZKTIRN_STATUS_FAILED; }

}  // namespace zktirn
