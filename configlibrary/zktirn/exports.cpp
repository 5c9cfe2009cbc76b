// The library's boundary: DllMain and the ten exports, each a thin entry that
// hands its arguments to one operation and returns that operation's status.
#include <windows.h>

#include "operations.h"
#include "zk/dll_unload.h"
#include "zktirn.h"

// Nothing is prepared on load and no call keeps anything to release on
// unload: every call acquires and releases its own resources. Only the
// static C++ runtime has something of its own to give back.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    zk::ReleaseRuntimeOnUnload(reason, reserved);
    return TRUE;
}

extern "C" {

int32_t TIRNDisableSNMP(uint16_t* done) { return zktirn::DisableSnmpRegistration(done); }

int32_t TIRNDisableSNMPSets(uint16_t createIfAbsent) { return zktirn::DisableSnmpSets(createIfAbsent); }

int32_t TIRNEnableSNMP(uint16_t* done) { return zktirn::EnableSnmpRegistration(done); }

int32_t TIRNEnableSNMPSets(uint16_t createIfAbsent) { return zktirn::EnableSnmpSets(createIfAbsent); }

int32_t TIRNGetSNMPSetsStatus(uint16_t absentOk, uint16_t* enabled) {
    return zktirn::GetSnmpSets(absentOk, enabled);
}

int32_t TIRNGetSNMPStatus(uint16_t* done, uint16_t* registered) {
    return zktirn::GetSnmpRegistration(done, registered);
}

int32_t TIRNSecGetUserAccessPrivLevel(uint32_t* level) { return zktirn::GetUserAccessLevel(level); }

int32_t TIRNSecGetUserGroupPrivLevel(uint32_t group, uint32_t* level) {
    return zktirn::GetUserGroupLevel(group, level);
}

int32_t TIRNSecSetUserAccessPrivLevel(uint32_t level) { return zktirn::SetUserAccessLevel(level); }

int32_t TIRNSecSetUserGroupPrivLevel(uint32_t group, uint32_t level) {
    return zktirn::SetUserGroupLevel(group, level);
}

}  // extern "C"
