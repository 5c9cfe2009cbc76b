#include "tool_runner.h"

#include <windows.h>

#include <stdexcept>

#include "test_module.h"

namespace zktest {
namespace {

constexpr DWORD kRunTimeoutMs = 60000;
constexpr wchar_t kFullDevice[] = L"Z:\\dev\\full";

struct HandleCloser {
    HANDLE handle;
    ~HandleCloser() {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (n <= 0) throw std::runtime_error("not UTF-8: " + utf8);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), n);
    return wide;
}

SECURITY_ATTRIBUTES Inheritable() { return {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE}; }

// A temporary file that the child writes through an inherited handle and
// that vanishes when closed. Files rather than pipes: nothing to drain while
// the child runs, so two streams cannot block each other.
HANDLE CaptureFile() {
    wchar_t folder[MAX_PATH] = {};
    wchar_t name[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    if (GetTempFileNameW(folder, L"zkc", 0, name) == 0) throw std::runtime_error("GetTempFileNameW failed");
    SECURITY_ATTRIBUTES inherit = Inheritable();
    HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create a capture file");
    return file;
}

HANDLE FullDevice() {
    SECURITY_ATTRIBUTES inherit = Inheritable();
    HANDLE device = CreateFileW(kFullDevice, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open Z:\\dev\\full");
    return device;
}

// The writing end of a pipe nobody reads from any more.
HANDLE PipeWithoutReader() {
    SECURITY_ATTRIBUTES inherit = Inheritable();
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
    CloseHandle(read);
    return write;
}

HANDLE StandardOutput(Output output) {
    switch (output) {
        case Output::Captured: return CaptureFile();
        case Output::Closed: return nullptr;
        case Output::DiskFull: return FullDevice();
        case Output::ReaderGone: return PipeWithoutReader();
    }
    return nullptr;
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
template <typename Char>
std::basic_string<Char> Quote(const std::basic_string<Char>& arg) {
    const Char special[] = {' ', '\t', '"', 0};
    if (!arg.empty() && arg.find_first_of(special) == std::basic_string<Char>::npos) return arg;
    std::basic_string<Char> quoted(1, '"');
    size_t backslashes = 0;
    for (Char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        const size_t escapes = c == '"' ? backslashes * 2 + 1 : backslashes;
        quoted.append(escapes, '\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, '\\');
    quoted.push_back('"');
    return quoted;
}

}  // namespace

std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string Describe(const std::vector<std::string>& args) {
    std::string line = "zktirnctl";
    for (const auto& a : args) {
        line += ' ';
        line += Quote(a);
    }
    return line;
}

ToolRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const RunOptions& options) {
    HandleCloser out{StandardOutput(options.output)};
    HandleCloser err{CaptureFile()};
    std::wstring commandLine = Quote(program.wstring());
    for (const auto& a : args) {
        commandLine += L' ';
        commandLine += Quote(Wide(a));
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out.handle;
    startup.hStdError = err.handle;
    PROCESS_INFORMATION process{};
    const wchar_t* folder = options.folder.empty() ? nullptr : options.folder.c_str();
    // A child with a console of its own gets console handles in place of
    // null ones (so Wine does); only one without a console keeps its
    // standard output closed.
    const DWORD flags = options.output == Output::Closed ? DETACHED_PROCESS : CREATE_NO_WINDOW;
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr, folder,
                        &startup, &process))
        throw std::runtime_error("cannot start " + Utf8(program) + ": " + std::to_string(GetLastError()));
    HandleCloser thread{process.hThread};
    HandleCloser child{process.hProcess};
    if (WaitForSingleObject(child.handle, kRunTimeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(child.handle, 1);
        throw std::runtime_error(Utf8(program) + " did not finish");
    }
    ToolRun run;
    GetExitCodeProcess(child.handle, &run.exitCode);
    if (options.output == Output::Captured) run.out = ReadAll(out.handle);
    run.err = ReadAll(err.handle);
    return run;
}

ToolRun RunTool(const std::vector<std::string>& args, const RunOptions& options) {
    return RunProgram(ProgramFolder() + "zktirnctl.exe", args, options);
}

}  // namespace zktest
