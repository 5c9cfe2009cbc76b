// The tool's exit codes, for scripts to branch on.
#pragma once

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

}  // namespace zktirnctl
