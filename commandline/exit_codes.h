// The tool's exit codes, for scripts to branch on, each with what it means
// in one line: the help lists them from that table.
#pragma once

#include <string_view>

namespace zktirnctl {

inline constexpr int kExitSuccess = 0;
// The library reported a failing status; or the command's result could not
// be written to standard output (a failure's own code is kept).
inline constexpr int kExitStatusFailure = 1;
inline constexpr int kExitUsage = 2;        // unknown command or bad argument: nothing was called
inline constexpr int kExitLoadFailure = 3;  // zktirn64.dll or one of its exports could not be loaded
// A fault in the tool itself (out of memory, say): the command may have been
// carried out in part, so read the settings again before acting on them.
inline constexpr int kExitInternalError = 4;
// state test: nothing failed, and the settings are not as the document
// wants them, so that "state test DOC && echo compliant" means it. With
// --dsc the answer is in _inDesiredState and the exit code 0, as DSC wants.
inline constexpr int kExitNotInDesiredState = 5;

struct ExitCodeRow {
    int code;
    std::string_view meaning;
};

inline constexpr ExitCodeRow kExitCodes[] = {
    {kExitSuccess, "done; state test: in the desired state"},
    {kExitStatusFailure, "the library reported a failing status (named, with what to do), or the result could not "
                         "be written to standard output"},
    {kExitUsage, "usage error: an unknown command, a bad argument or an unusable document; nothing was called"},
    {kExitLoadFailure, "zktirn64.dll, its import zksupt64.dll or one of its exports could not be loaded"},
    {kExitInternalError, "internal error of the tool: the command may have been carried out in part, so read the "
                         "settings again"},
    {kExitNotInDesiredState, "state test: not in the desired state (nothing failed)"},
};

}  // namespace zktirnctl
