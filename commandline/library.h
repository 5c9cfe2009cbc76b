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

// Every export the tool calls: its name in zktirn.h, and its member in
// Exports. The struct and the lookup are both made from this one list, so
// that a new export is one line here.
#define ZKTIRNCTL_EXPORTS(X)                                   \
    X(TIRNDisableSNMP, disableSnmp)                            \
    X(TIRNDisableSNMPSets, disableSnmpSets)                    \
    X(TIRNEnableSNMP, enableSnmp)                              \
    X(TIRNEnableSNMPSets, enableSnmpSets)                      \
    X(TIRNGetSNMPSetsStatus, getSnmpSetsStatus)                \
    X(TIRNGetSNMPStatus, getSnmpStatus)                        \
    X(TIRNSecGetUserAccessPrivLevel, getUserAccessLevel)       \
    X(TIRNSecGetUserGroupPrivLevel, getUserGroupLevel)         \
    X(TIRNSecSetUserAccessPrivLevel, setUserAccessLevel)       \
    X(TIRNSecSetUserGroupPrivLevel, setUserGroupLevel)

struct Exports {
// NOLINTNEXTLINE(bugprone-macro-parentheses): the arguments are names, of an export and of a member
#define ZKTIRNCTL_EXPORT_MEMBER(name, member) decltype(&name) member = nullptr;
    ZKTIRNCTL_EXPORTS(ZKTIRNCTL_EXPORT_MEMBER)
#undef ZKTIRNCTL_EXPORT_MEMBER
};

// Why the library could not be used: what is missing (a file name or an
// export), and what to do about it.
struct LoadFailure {
    std::string missing;
    std::string error;  // one sentence, in UTF-8
    std::string help;
};

class Library {
public:
    // Loads zktirn64.dll by the full path of the running program's folder,
    // and its imports from that folder and the system folder only. On
    // failure the library is empty and failure() says what is missing.
    static Library LoadBesideProgram();

    explicit operator bool() const { return static_cast<bool>(module_); }
    const Exports& exports() const { return exports_; }
    const LoadFailure& failure() const { return failure_; }

private:
    zk::unique_hmodule module_;
    Exports exports_{};
    LoadFailure failure_;
};

}  // namespace zktirnctl
