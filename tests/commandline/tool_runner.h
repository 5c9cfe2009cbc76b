// Runs zktirnctl.exe as a separate process, the way a shell or a script
// does, and captures what it prints.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"

namespace zktest {

// The exit code and the two output streams, with "\r\n" read as "\n".
struct ToolRun {
    unsigned long exitCode = 0;
    std::string out;
    std::string err;
};

struct RunOptions {
    std::filesystem::path folder;  // the child's current folder; empty: this process's
    Output output = Output::Captured;
    // Changes to the environment the child inherits from this process
    // (ZKSUPT_ROOT of an IniSandbox, for one).
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> environment = {};
    // The bytes on the child's standard input; none: this process's.
    std::optional<std::string> input = {};
};

// The tool beside the test program, or the program given, with these
// arguments (UTF-8; the child gets them as UTF-16).
ToolRun RunTool(const std::vector<std::string>& args, const RunOptions& options = {});
// The same with these bytes on its standard input.
ToolRun RunTool(const std::vector<std::string>& args, const std::string& input);
ToolRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const RunOptions& options = {});

// "zktirnctl group set 3 admin", for failure messages.
std::string Describe(const std::vector<std::string>& args);

}  // namespace zktest
