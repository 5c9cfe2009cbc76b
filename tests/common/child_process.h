// Programs that tests start in processes of their own: the tool, the
// support library's and the reliability suite's child programs, reg.exe.
// One way to start them, so that every child gets its arguments back exactly
// as the test wrote them, and none outlives the test that started it.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zk/handles.h"

namespace zktest {

// One argument as it must stand on a command line for CommandLineToArgvW
// and the C runtime to split it back unchanged: left bare when it has no
// space, tab or quote and is not empty; otherwise in quotes, each quote
// escaped, and backslashes doubled where they precede a quote (an escaped one
// or the closing one) and nowhere else.
std::wstring QuoteArgument(std::wstring_view argument);

// The program, then each argument quoted, separated by spaces. The program
// name is split by other rules (quotes only group, backslashes are plain), so
// it is put in quotes as it is; a name with a quote in it cannot be started
// and throws std::invalid_argument.
std::wstring BuildCommandLine(const std::filesystem::path& program, const std::vector<std::wstring>& arguments);

// UTF-8 to UTF-16 and back (a path's or any UTF-16 text); text that does
// not convert exactly throws std::runtime_error.
std::wstring Wide(std::string_view utf8);
std::string Utf8(const std::filesystem::path& utf16);

// A program in the folder of the running test program, or in the system
// folder, by its full path.
std::filesystem::path BesideThisProgram(std::wstring_view name);
std::filesystem::path SystemProgram(std::wstring_view name);

// Where a child's standard output goes.
enum class Output {
    Inherited,   // this process's
    Captured,    // a file that ChildProcess::Output() reads back
    Closed,      // no handle at all, as after ">&-" in a shell
    DiskFull,    // a device that refuses every write for want of space (Z:\dev\full)
    ReaderGone,  // a pipe whose reading end was closed before the child wrote
};

struct LaunchOptions {
    Output output = Output::Inherited;
    // Standard error to a file that ChildProcess::Errors() reads back;
    // otherwise this process's.
    bool captureErrors = false;
    // The child's current folder; empty: this process's.
    std::filesystem::path folder;
    // Changes to the child's copy of this process's environment: each name
    // set to its value, or removed when the value is empty (nullopt).
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> environment;
    // The bytes the child reads on its standard input, from a file; none:
    // this process's standard input.
    std::optional<std::string> input = {};
};

// A running child. It joins a job that ends it when this process goes, even
// when ctest kills this one on a timeout (it starts suspended until it has
// joined); it is killed and reaped when its owner goes.
class ChildProcess {
public:
    // The arguments in UTF-8; the child gets them as UTF-16. Throws
    // std::runtime_error when the program cannot be started.
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const LaunchOptions& options = {});
    ChildProcess(ChildProcess&&) noexcept = default;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess();

    HANDLE handle() const { return process_.get(); }
    // Waits up to `milliseconds`; true, with the exit code, if it has ended.
    bool Wait(DWORD milliseconds, DWORD* exitCode = nullptr) const;
    bool Running() const { return !Wait(0); }
    // TerminateProcess, then waits until the process is gone.
    void Kill() const;
    // The bytes the child wrote to a captured standard output or error, as
    // written; empty when the stream was not captured.
    std::string Output() const;
    std::string Errors() const;

private:
    zk::unique_handle process_;
    zk::unique_handle output_;  // a capture file, or the device or pipe the child writes to
    bool captured_ = false;
    zk::unique_handle errors_;
};

inline constexpr DWORD kChildTimeoutMs = 60000;

struct Finished {
    DWORD exitCode = 0;
    std::string out;  // captured standard output, if asked for
    std::string err;  // captured standard error, if asked for
};

// Starts the program and waits for its end; one that has not ended within
// the time is killed, and throws std::runtime_error.
Finished RunToEnd(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                  const LaunchOptions& options = {}, DWORD timeoutMs = kChildTimeoutMs);

}  // namespace zktest
