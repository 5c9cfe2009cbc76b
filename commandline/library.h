// zktirn64.dll as the tool uses it: loaded from the tool's own folder, its
// exports looked up by name. The tool reaches the registry and the INI files
// only through these functions.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "zk/handles.h"
#include "zktirn.h"

namespace zktirnctl {

struct Exports {
    decltype(&TIRNDisableSNMP) disableSnmp;
    decltype(&TIRNDisableSNMPSets) disableSnmpSets;
    decltype(&TIRNEnableSNMP) enableSnmp;
    decltype(&TIRNEnableSNMPSets) enableSnmpSets;
    decltype(&TIRNGetSNMPSetsStatus) getSnmpSetsStatus;
    decltype(&TIRNGetSNMPStatus) getSnmpStatus;
    decltype(&TIRNSecGetUserAccessPrivLevel) getUserAccessLevel;
    decltype(&TIRNSecGetUserGroupPrivLevel) getUserGroupLevel;
    decltype(&TIRNSecSetUserAccessPrivLevel) setUserAccessLevel;
    decltype(&TIRNSecSetUserGroupPrivLevel) setUserGroupLevel;
};

class Library {
public:
    // Loads zktirn64.dll by the full path of the running program's folder,
    // and its imports from that folder and the system folder only. On
    // failure the library is empty and error() says why, in UTF-8.
    static Library LoadBesideProgram();

    explicit operator bool() const { return static_cast<bool>(module_); }
    const Exports& exports() const { return exports_; }
    const std::string& error() const { return error_; }

private:
    zk::unique_hmodule module_;
    Exports exports_{};
    std::string error_;
};

}  // namespace zktirnctl
