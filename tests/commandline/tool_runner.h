// Runs zktirnctl.exe as a separate process, the way a shell or a script
// does, and captures what it prints.
#pragma once

#include <string>
#include <vector>

namespace zktest {

// The exit code and the two output streams, with "\r\n" read as "\n".
struct ToolRun {
    unsigned long exitCode = 0;
    std::string out;
    std::string err;
};

// The tool beside the test program, with these arguments. The child inherits
// this process's environment (ZKSUPT_ROOT of an IniSandbox).
ToolRun RunTool(const std::vector<std::string>& args);
ToolRun RunProgram(const std::string& program, const std::vector<std::string>& args);

// "zktirnctl group set 3 admin", for failure messages.
std::string Describe(const std::vector<std::string>& args);

}  // namespace zktest
