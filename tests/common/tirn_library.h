// zktirn64.dll as a client uses it: loaded by full path from the test
// program's own folder (beside the contract double, for the contract tests),
// its ten exports looked up by name and typed from zktirn.h.
#pragma once

#include <windows.h>

#include <string>

#include "test_module.h"
#include "zktirn.h"

namespace zktest {

struct TirnExports {
    decltype(&TIRNDisableSNMP) disableSnmp = nullptr;
    decltype(&TIRNDisableSNMPSets) disableSets = nullptr;
    decltype(&TIRNEnableSNMP) enableSnmp = nullptr;
    decltype(&TIRNEnableSNMPSets) enableSets = nullptr;
    decltype(&TIRNGetSNMPSetsStatus) getSets = nullptr;
    decltype(&TIRNGetSNMPStatus) getSnmp = nullptr;
    decltype(&TIRNSecGetUserAccessPrivLevel) getAccess = nullptr;
    decltype(&TIRNSecGetUserGroupPrivLevel) getGroup = nullptr;
    decltype(&TIRNSecSetUserAccessPrivLevel) setAccess = nullptr;
    decltype(&TIRNSecSetUserGroupPrivLevel) setGroup = nullptr;
};

class TirnLibrary {
public:
    TirnLibrary();
    TirnLibrary(const TirnLibrary&) = delete;
    TirnLibrary& operator=(const TirnLibrary&) = delete;

    // Loaded, with all ten exports found; otherwise error() says what failed.
    explicit operator bool() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    HMODULE module() const { return dll_.get(); }
    const TirnExports& exports() const { return exports_; }

private:
    Module dll_;
    TirnExports exports_;
    std::string error_;
};

}  // namespace zktest
