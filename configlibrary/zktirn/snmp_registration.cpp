// Registration of the agent with the Windows SNMP service.
#include "operations.h"
#include "zktirn.h"

namespace zktirn {

// Placeholder until the registration operations are built: every one reports
// ZKTIRN_STATUS_FAILED. Remove this comment with the placeholders.
int32_t EnableSnmpRegistration(uint16_t*) { return ZKTIRN_STATUS_FAILED; }
int32_t DisableSnmpRegistration(uint16_t*) { return ZKTIRN_STATUS_FAILED; }
int32_t GetSnmpRegistration(uint16_t*, uint16_t*) { return ZKTIRN_STATUS_FAILED; }

}  // namespace zktirn
