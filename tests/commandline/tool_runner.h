// Runs zktirnctl.exe as a separate process, the way a shell or a script
// does, and captures what it prints.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zktest {

// The exit code and the two output streams, with "\r\n" read as "\n".
struct ToolRun {
    unsigned long exitCode = 0;
    std::string out;
    std::string err;
};

// Where the child's standard output goes.
enum class Output {
    Captured,    // a file that the run reads back into ToolRun::out
    Closed,      // no handle at all, as after ">&-" in a shell
    DiskFull,    // a device that refuses every write for want of space (Z:\dev\full)
    ReaderGone,  // a pipe whose reading end was closed before the child wrote
};

struct RunOptions {
    std::filesystem::path folder;  // the child's current folder; empty: this process's
    Output output = Output::Captured;
};

// The tool beside the test program, or the program given, with these
// arguments (UTF-8; the child gets them as UTF-16). The child inherits this
// process's environment (ZKSUPT_ROOT of an IniSandbox).
ToolRun RunTool(const std::vector<std::string>& args, const RunOptions& options = {});
ToolRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const RunOptions& options = {});

// A path in UTF-8, as the tool prints it.
std::string Utf8(const std::filesystem::path& path);

// "zktirnctl group set 3 admin", for failure messages.
std::string Describe(const std::vector<std::string>& args);

}  // namespace zktest
