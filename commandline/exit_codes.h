// The tool's exit codes, for scripts to branch on.
#pragma once

namespace zktirnctl {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitStatusFailure = 1;  // the library reported a failing status
inline constexpr int kExitUsage = 2;          // unknown command or bad argument: nothing was called
inline constexpr int kExitLoadFailure = 3;    // zktirn64.dll or one of its exports could not be loaded

}  // namespace zktirnctl
