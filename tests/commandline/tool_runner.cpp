/*
 * Turns RunOptions into the launcher's options, runs the child to its end and returns its exit
 * code and both streams with their line ends normalized. Both RunTool overloads end in RunProgram.
 */
#include "tool_runner.h"

namespace zktest {
namespace {

// The child's text-mode line ends as "\n".
std::string Lines(const std::string& text) {
    std::string lines;
    // Only a "\r" directly before "\n" is dropped: "a\r\nb\rc" becomes "a\nb\rc".
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines.push_back(text[i]);
    return lines;
}

}  // namespace

std::string Describe(const std::vector<std::string>& args) {
    std::string line = "zktirnctl";
    // Quoted as on the child's command line, so an argument with a space stays recognizable as
    // one.
    for (const auto& a : args) line.append(" ").append(Utf8(QuoteArgument(Wide(a))));
    return line;
}

ToolRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const RunOptions& options) {
    LaunchOptions launch;
    launch.output = options.output;
    // Captured whatever happens to standard output, so a test can read the complaint about a
    // closed one.
    launch.captureErrors = true;
    launch.folder = options.folder;
    launch.environment = options.environment;
    launch.input = options.input;
    const Finished run = RunToEnd(program, args, launch);
    return {run.exitCode, Lines(run.out), Lines(run.err)};
}

ToolRun RunTool(const std::vector<std::string>& args, const RunOptions& options) {
    return RunProgram(BesideThisProgram(L"zktirnctl.exe"), args, options);
}

ToolRun RunTool(const std::vector<std::string>& args, const std::string& input) {
    RunOptions options;
    options.input = input;
    return RunTool(args, options);
}

}  // namespace zktest
