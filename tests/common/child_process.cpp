#include "child_process.h"

#include <stdexcept>

#include "random_hex.h"

namespace zktest {
namespace {

constexpr UINT kKilledExitCode = 0xDEAD;
constexpr wchar_t kFullDevice[] = L"Z:\\dev\\full";
constexpr int kCaptureNameAttempts = 8;

// The TRUE lets a child inherit the handle; without it the handle value in STARTUPINFOW would mean
// nothing to the child.
SECURITY_ATTRIBUTES Inheritable() { return {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE}; }

// A file in the temporary folder that the child writes through an inherited
// handle and that vanishes when the last handle closes. Created exclusively
// under a name nobody can guess, since others may write that folder. Files
// rather than pipes: nothing to drain while the child runs, so two streams
// cannot block each other.
zk::unique_handle CaptureFile() {
    wchar_t folder[MAX_PATH + 1] = {};
    if (GetTempPathW(MAX_PATH + 1, folder) == 0) throw std::runtime_error("GetTempPathW failed");
    for (int attempt = 0; attempt < kCaptureNameAttempts; ++attempt) {
        // GetTempPathW ends the folder with a backslash, so the name is appended directly.
        const std::wstring name = std::wstring(folder) + L"zk-capture-" + RandomHex(16) + L".tmp";
        SECURITY_ATTRIBUTES inherit = Inheritable();
        zk::unique_handle file(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, CREATE_NEW,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (file) return file;
        // Only a name clash is worth another random name; other errors end the loop at once and
        // are reported below.
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    throw std::runtime_error("cannot create a capture file: " + std::to_string(GetLastError()));
}

// The bytes in a capture file, read from its start.
zk::unique_handle InputFile(const std::string& bytes) {
    zk::unique_handle file = CaptureFile();
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size())
        throw std::runtime_error("cannot write the input file");
    // The inherited handle shares its file position with this one, so without the rewind the child
    // would start at the end and read nothing.
    SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN);
    return file;
}

// Opens a device on which each write fails for lack of space, where Z: maps the root of a Unix
// system, as Wine does by default. Where the path cannot be opened, the test gets an exception
// rather than a run with working output.
zk::unique_handle FullDevice() {
    SECURITY_ATTRIBUTES inherit = Inheritable();
    zk::unique_handle device(
        CreateFileW(kFullDevice, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
    if (!device) throw std::runtime_error("cannot open Z:\\dev\\full");
    return device;
}

// The writing end of a pipe nobody reads from any more.
zk::unique_handle PipeWithoutReader() {
    SECURITY_ATTRIBUTES inherit = Inheritable();
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
    // Both ends were created inheritable, so the reading end has to be closed before a child
    // starts. A child holding a copy of it would keep the pipe alive, and its writes would succeed
    // until the buffer filled.
    CloseHandle(read);
    return zk::unique_handle(write);
}

zk::unique_handle StandardOutput(Output output) {
    switch (output) {
        case Output::Captured: return CaptureFile();
        case Output::DiskFull: return FullDevice();
        case Output::ReaderGone: return PipeWithoutReader();
        case Output::Inherited:
        case Output::Closed: break;
    }
    // Inherited and Closed both give an empty handle; the constructor tells them apart when it
    // fills in the startup data and picks the creation flags.
    return zk::unique_handle();
}

std::string ReadAll(HANDLE file) {
    // A stream that was not captured has no file and reads as empty.
    if (file == nullptr) return {};
    // The child's writes left the shared position at their end. Moving it also moves where the
    // child would write next, so the child should have ended before this.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got != 0) bytes.append(chunk, got);
    return bytes;
}

// Compares without regard to case, as Windows does with environment names. The lengths are passed
// because the views need not end in a null.
bool SameName(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// This process's environment with the changes made, as CreateProcessW takes
// it: "NAME=value" strings, each ended by a null, and a null after the last.
std::wstring EnvironmentBlock(const LaunchOptions& options) {
    std::vector<std::wstring> entries;
    const wchar_t* const strings = GetEnvironmentStringsW();
    for (const wchar_t* s = strings; s != nullptr && *s != L'\0'; s += wcslen(s) + 1) entries.emplace_back(s);
    if (strings != nullptr) FreeEnvironmentStringsW(const_cast<wchar_t*>(strings));
    for (const auto& [name, value] : options.environment) {
        // "=C:=C:\..." entries keep the current folder of each drive: their
        // name starts after the leading "=".
        std::erase_if(entries, [&changed = name](const std::wstring& entry) {
            const size_t equals = entry.find(L'=', 1);
            return equals != std::wstring::npos && SameName(std::wstring_view(entry).substr(0, equals), changed);
        });
        if (value) entries.push_back(name + L"=" + *value);
    }
    std::wstring block;
    for (const std::wstring& entry : entries) block.append(entry).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

// Every child joins one job that ends them all when this process goes.
HANDLE ChildrenJob() {
    // Created on first use and deliberately kept open: closing the last handle to the job is what
    // ends the children, and the system does that when this process exits, even by a crash. If
    // creation failed, the null is kept and each later launch throws.
    static const HANDLE job = [] {
        HANDLE j = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (j != nullptr) SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        return j;
    }();
    return job;
}

std::filesystem::path InFolderOf(std::wstring folder, std::wstring_view name) {
    return std::filesystem::path(folder) / std::wstring(name);
}

}  // namespace

// Writes an argument so that the C runtime's splitting gives it back unchanged. An empty one needs
// quotes, or it would vanish from the line. One without a space, tab or quote goes as it is,
// backslashes included, since they are special only before a quote.
std::wstring QuoteArgument(std::wstring_view argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring_view::npos) return std::wstring(argument);
    std::wstring quoted(1, L'"');
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and the quote escaped;
        // elsewhere they stand for themselves.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        // Only the run directly before a quote counts. For a\"b the run is 1, so 1 * 2 + 1 = 3
        // backslashes go before the quote, and the result is "a\\\"b".
        backslashes = 0;
        quoted.push_back(c);
    }
    // The closing quote follows: the trailing backslashes precede a quote.
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

std::wstring BuildCommandLine(const std::filesystem::path& program, const std::vector<std::wstring>& arguments) {
    const std::wstring name = program.wstring();
    // The runtime reads the program's name up to the next quote and knows no escapes there, so
    // such a name cannot be expressed. For the same reason its backslashes are not doubled.
    if (name.find(L'"') != std::wstring::npos) throw std::invalid_argument("a program name with a quote");
    std::wstring line = L"\"" + name + L"\"";
    for (const std::wstring& argument : arguments) line.append(L" ").append(QuoteArgument(argument));
    return line;
}

std::wstring Wide(std::string_view utf8) {
    // The conversion treats a size of 0 as an error, so empty text is answered before it.
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    // The first call only measures. Invalid bytes make it return 0 and so throw, instead of
    // slipping into an argument as replacement characters.
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (n <= 0) throw std::runtime_error("not UTF-8: " + std::string(utf8));
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), n);
    return wide;
}

std::string Utf8(const std::filesystem::path& path) {
    const std::wstring& utf16 = path.native();
    if (utf16.empty()) return {};
    const int size = static_cast<int>(utf16.size());
    // An unpaired surrogate, which a Windows file name may contain, fails here and throws. The
    // explicit size keeps a terminating null out of the result.
    const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) throw std::runtime_error("not UTF-16");
    std::string text(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), size, text.data(), n, nullptr, nullptr);
    return text;
}

std::filesystem::path BesideThisProgram(std::wstring_view name) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) throw std::runtime_error("GetModuleFileNameW failed");
        // A path that does not fit is cut and the buffer's full size returned, so only a smaller n
        // proves it whole. Otherwise the buffer doubles, from 260 to 520 and so on.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return InFolderOf(path.substr(0, path.find_last_of(L'\\')), name);
}

std::filesystem::path SystemProgram(std::wstring_view name) {
    wchar_t folder[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    // A result of MAX_PATH or more is the size needed, and the buffer then holds no usable path.
    if (n == 0 || n >= MAX_PATH) throw std::runtime_error("GetSystemDirectoryW failed");
    return InFolderOf(folder, name);
}

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const LaunchOptions& options) {
    std::vector<std::wstring> wide;
    for (const std::string& argument : arguments) wide.push_back(Wide(argument));
    std::wstring commandLine = BuildCommandLine(program, wide);

    output_ = StandardOutput(options.output);
    // Kept apart from output_, which also holds the full device or the pipe's writing end, neither
    // of which can be read back.
    captured_ = options.output == Output::Captured;
    if (options.captureErrors) errors_ = CaptureFile();
    // The child holds its own handle to the file: this one may go once it
    // has started.
    const zk::unique_handle input = options.input ? InputFile(*options.input) : zk::unique_handle();
    // STARTF_USESTDHANDLES replaces all three streams at once, so redirecting one means supplying
    // the others too, from this process's own handles.
    const bool redirected = options.output != Output::Inherited || options.captureErrors || options.input;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (redirected) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = options.input ? input.get() : GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = options.output == Output::Inherited ? GetStdHandle(STD_OUTPUT_HANDLE) : output_.get();
        startup.hStdError = options.captureErrors ? errors_.get() : GetStdHandle(STD_ERROR_HANDLE);
    }
    // A child with a console of its own gets console handles in place of
    // null ones (so Wine does); only one without a console keeps its
    // standard output closed. One whose streams are not redirected shares
    // this process's console, so that what it says shows in the test's log.
    DWORD flags = CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT;
    if (options.output == Output::Closed)
        flags |= DETACHED_PROCESS;
    else if (redirected)
        flags |= CREATE_NO_WINDOW;
    std::wstring environment = EnvironmentBlock(options);
    // Null makes the child start in this process's current folder.
    const wchar_t* folder = options.folder.empty() ? nullptr : options.folder.c_str();
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, hence the modifiable string. Handles are
    // inherited only when a stream is redirected.
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, redirected, flags, environment.data(),
                        folder, &startup, &info))
        throw std::runtime_error("cannot start " + Utf8(commandLine) + ": " + std::to_string(GetLastError()));
    process_.reset(info.hProcess);
    const zk::unique_handle thread(info.hThread);
    // The child is still suspended, so it cannot start a process of its own outside the job or run
    // on unsupervised if joining fails.
    const HANDLE job = ChildrenJob();
    if (job == nullptr || !AssignProcessToJobObject(job, info.hProcess)) {
        // Saved first, because the calls in Kill may overwrite it. Kill is needed here since the
        // destructor does not run when a constructor throws.
        const DWORD error = GetLastError();
        Kill();
        throw std::runtime_error("cannot put the child into the job: " + std::to_string(error));
    }
    ResumeThread(thread.get());
}

ChildProcess::~ChildProcess() {
    // For a child that has already ended, the termination has no effect and the wait returns at
    // once.
    if (process_) Kill();
}

bool ChildProcess::Wait(DWORD milliseconds, DWORD* exitCode) const {
    // On a timeout the child keeps running and *exitCode is left untouched; a wait of 0 just asks
    // whether it has ended.
    if (WaitForSingleObject(process_.get(), milliseconds) != WAIT_OBJECT_0) return false;
    if (exitCode != nullptr) GetExitCodeProcess(process_.get(), exitCode);
    return true;
}

void ChildProcess::Kill() const {
    TerminateProcess(process_.get(), kKilledExitCode);
    // TerminateProcess only starts the ending. After this wait the child runs no more code and
    // writes nothing further to its capture files.
    WaitForSingleObject(process_.get(), INFINITE);
}

std::string ChildProcess::Output() const { return captured_ ? ReadAll(output_.get()) : std::string(); }
std::string ChildProcess::Errors() const { return ReadAll(errors_.get()); }

Finished RunToEnd(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                  const LaunchOptions& options, DWORD timeoutMs) {
    const ChildProcess child(program, arguments, options);
    Finished run;
    // The exception destroys child on its way out, which kills the process, so a hanging program
    // does not outlive its test.
    if (!child.Wait(timeoutMs, &run.exitCode))
        throw std::runtime_error(Utf8(program) + " did not finish within " + std::to_string(timeoutMs) +
                                 " ms");
    run.out = child.Output();
    run.err = child.Errors();
    return run;
}

}  // namespace zktest
