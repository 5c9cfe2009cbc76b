// zktirn64.dll as the tool uses it: loaded from the tool's own folder, its
// exports looked up by name. The tool reaches the registry and the INI files
// only through these functions.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "zk/handles.h"
#include "zksupt.h"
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

// What the tool calls of zksupt64.dll, the import of zktirn64.dll: only
// the path function, with its free, to name the INI file a refusal
// concerns as the library names it. It reads nothing but the settings of
// where the files live; the files themselves are reached through
// zktirn64.dll alone.
#define ZKTIRNCTL_SUPPORT_EXPORTS(X)                     \
    X(SMMakePathFileNameByPIDAndType, makeIniPath)       \
    X(SMFreeMem, freeSupportMemory)

struct Exports {
// NOLINTNEXTLINE(bugprone-macro-parentheses): the arguments are names, of an export and of a member
#define ZKTIRNCTL_EXPORT_MEMBER(name, member) decltype(&name) member = nullptr;
    ZKTIRNCTL_EXPORTS(ZKTIRNCTL_EXPORT_MEMBER)
    // Null where zksupt64.dll could not be found as zktirn64.dll found it,
    // or lacks one of them: a refusal then names its file without a path.
    ZKTIRNCTL_SUPPORT_EXPORTS(ZKTIRNCTL_EXPORT_MEMBER)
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
    // The copy of zksupt64.dll that zktirn64.dll imports, held for its path
    // function; declared after module_, so released before it.
    zk::unique_hmodule support_;
    Exports exports_{};
    LoadFailure failure_;
};

}  // namespace zktirnctl
