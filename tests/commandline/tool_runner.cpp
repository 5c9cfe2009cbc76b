#include "tool_runner.h"

#include <windows.h>

#include <stdexcept>

#include "test_module.h"

namespace zktest {
namespace {

constexpr DWORD kRunTimeoutMs = 60000;

struct HandleCloser {
    HANDLE handle;
    ~HandleCloser() {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

// A temporary file that the child writes through an inherited handle and
// that vanishes when closed. Files rather than pipes: nothing to drain while
// the child runs, so two streams cannot block each other.
HANDLE CaptureFile() {
    char folder[MAX_PATH] = {};
    char name[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    if (GetTempFileNameA(folder, "zkc", 0, name) == 0) throw std::runtime_error("GetTempFileNameA failed");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create a capture file");
    return file;
}

// What the child wrote, with its text-mode line ends as "\n".
std::string ReadAll(HANDLE file) {
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    std::string text;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got != 0) text.append(chunk, got);
    std::string lines;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines.push_back(text[i]);
    return lines;
}

// Quotes an argument for the command line as the C runtime splits it:
// backslashes count only before a quote.
std::string Quote(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string quoted(1, '"');
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        const size_t escapes = c == '"' ? backslashes * 2 + 1 : backslashes;
        for (size_t i = 0; i < escapes; ++i) quoted.push_back('\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    for (size_t i = 0; i < backslashes * 2; ++i) quoted.push_back('\\');
    quoted.push_back('"');
    return quoted;
}

}  // namespace

std::string Describe(const std::vector<std::string>& args) {
    std::string line = "zktirnctl";
    for (const auto& a : args) {
        line += ' ';
        line += Quote(a);
    }
    return line;
}

ToolRun RunProgram(const std::string& program, const std::vector<std::string>& args) {
    HandleCloser out{CaptureFile()};
    HandleCloser err{CaptureFile()};
    std::string commandLine = Quote(program);
    for (const auto& a : args) {
        commandLine += ' ';
        commandLine += Quote(a);
    }

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out.handle;
    startup.hStdError = err.handle;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process))
        throw std::runtime_error("cannot start " + program + ": " + std::to_string(GetLastError()));
    HandleCloser thread{process.hThread};
    HandleCloser child{process.hProcess};
    if (WaitForSingleObject(child.handle, kRunTimeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(child.handle, 1);
        throw std::runtime_error(program + " did not finish");
    }
    ToolRun run;
    GetExitCodeProcess(child.handle, &run.exitCode);
    run.out = ReadAll(out.handle);
    run.err = ReadAll(err.handle);
    return run;
}

ToolRun RunTool(const std::vector<std::string>& args) { return RunProgram(ProgramFolder() + "zktirnctl.exe", args); }

}  // namespace zktest
