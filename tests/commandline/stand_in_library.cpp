// The ten exports of zktirn64.dll, each answering only kStandInStatus and
// touching nothing.
#include "stand_in_library.h"
#include "zktirn.h"

using zktest::kStandInStatus;

extern "C" {

int32_t TIRNEnableSNMP(uint16_t*) { return kStandInStatus; }
int32_t TIRNDisableSNMP(uint16_t*) { return kStandInStatus; }
int32_t TIRNGetSNMPStatus(uint16_t*, uint16_t*) { return kStandInStatus; }
int32_t TIRNEnableSNMPSets(uint16_t) { return kStandInStatus; }
int32_t TIRNDisableSNMPSets(uint16_t) { return kStandInStatus; }
int32_t TIRNGetSNMPSetsStatus(uint16_t, uint16_t*) { return kStandInStatus; }
int32_t TIRNSecGetUserAccessPrivLevel(uint32_t*) { return kStandInStatus; }
int32_t TIRNSecSetUserAccessPrivLevel(uint32_t) { return kStandInStatus; }
int32_t TIRNSecGetUserGroupPrivLevel(uint32_t, uint32_t*) { return kStandInStatus; }
int32_t TIRNSecSetUserGroupPrivLevel(uint32_t, uint32_t) { return kStandInStatus; }

}  // extern "C"
