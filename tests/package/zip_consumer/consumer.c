/* Links zktirn64.dll through its import library and calls it. */
#include <stdint.h>
#include <stdio.h>

#include "zktirn.h"

int main(void) {
    /* Refused before any file is touched, so the answer does not depend on
     * the machine: proof that the call reached the library. */
    int32_t status = TIRNGetSNMPSetsStatus(1, NULL);
    printf("zktirn %s: TIRNGetSNMPSetsStatus(1, NULL) = %d\n", ZKTIRN_VERSION_STRING, (int)status);
    return status == ZKTIRN_STATUS_INVALID_PARAMETER ? 0 : 1;
}
