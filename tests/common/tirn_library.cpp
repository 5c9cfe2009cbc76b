/*
 * Loads the DLL and fills the export table in one constructor, leaving the outcome in error_:
 * empty when all went well, otherwise the reason. A failed load ends the constructor early, with
 * every export pointer still null. Resolve gathers the missing names as it goes, so one run
 * reports all of them.
 */
#include "tirn_library.h"

namespace zktest {
namespace {

// Looks one export up; its name joins `missing` when it is not there.
template <typename Fn>
void Resolve(const Module& dll, const char* name, Fn* slot, std::string* missing) {
    *slot = dll.proc<Fn>(name);
    if (*slot == nullptr) missing->append(missing->empty() ? "" : ", ").append(name);
}

}  // namespace

TirnLibrary::TirnLibrary() : dll_(ProgramFolder() + "zktirn64.dll") {
    if (!dll_) {
        // Read before the message is built, since ProgramFolder() makes a Windows call of its own
        // and may overwrite the error.
        const DWORD error = GetLastError();
        error_ = "cannot load " + ProgramFolder() + "zktirn64.dll: error " + std::to_string(error);
        return;
    }
    std::string missing;
    TirnExports& x = exports_;
    Resolve(dll_, "TIRNDisableSNMP", &x.disableSnmp, &missing);
    Resolve(dll_, "TIRNDisableSNMPSets", &x.disableSets, &missing);
    Resolve(dll_, "TIRNEnableSNMP", &x.enableSnmp, &missing);
    Resolve(dll_, "TIRNEnableSNMPSets", &x.enableSets, &missing);
    Resolve(dll_, "TIRNGetSNMPSetsStatus", &x.getSets, &missing);
    Resolve(dll_, "TIRNGetSNMPStatus", &x.getSnmp, &missing);
    Resolve(dll_, "TIRNSecGetUserAccessPrivLevel", &x.getAccess, &missing);
    Resolve(dll_, "TIRNSecGetUserGroupPrivLevel", &x.getGroup, &missing);
    Resolve(dll_, "TIRNSecSetUserAccessPrivLevel", &x.setAccess, &missing);
    Resolve(dll_, "TIRNSecSetUserGroupPrivLevel", &x.setGroup, &missing);
    if (!missing.empty()) error_ = "zktirn64.dll does not export " + missing;
}

}  // namespace zktest
