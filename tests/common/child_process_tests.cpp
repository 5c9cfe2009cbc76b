// The launcher every test uses to start a program: arguments come back
// exactly as passed, split by CommandLineToArgvW and by the C runtime (a
// child that reports its wmain arguments); folder and environment reach the
// child; a child that does not end is killed.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "ini_sandbox.h"

namespace {

using zktest::ChildProcess;
using zktest::LaunchOptions;
using zktest::Output;

constexpr wchar_t kReportVariable[] = L"ZK_REPORT_VARIABLE";
constexpr wchar_t kHangVariable[] = L"ZK_REPORT_HANG";
constexpr DWORD kKilledExitCode = 0xDEAD;

// Arguments that a naive quoting (quotes around, nothing escaped) or a
// quoting that doubles every backslash gets wrong, and some it gets right.
const std::wstring kAwkward[] = {
    L"",
    L"plain",
    L"two words",
    L"  leading and trailing  ",
    L"tab\there",
    L"\"",
    L"\"\"",
    L"say \"hi\"",
    L"end\"",
    L"C:\\Program Files\\",
    L"trailing\\",
    L"\\",
    L"\\\\",
    L"\\\\server\\share\\dir with space\\",
    L"back\\\"quote",
    L"backs\\\\\"quote",
    L"\\\"",
    L"middle\\\\of a word",
    L"greek-Ω",
    L"日本 語\\",
    L"[s]\r\nk=two\r\n",
    L"&|<>^%PATH%",
};

std::wstring Shown(const std::wstring& argument) {
    return L"[" + argument + L"] as " + zktest::QuoteArgument(argument);
}

// The arguments after the program's name, as CommandLineToArgvW splits them.
std::vector<std::wstring> SplitByShell(const std::wstring& commandLine) {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(commandLine.c_str(), &count);
    if (argv == nullptr) throw std::runtime_error("CommandLineToArgvW failed");
    std::vector<std::wstring> arguments(argv + (count > 0 ? 1 : 0), argv + count);
    LocalFree(argv);
    return arguments;
}

struct Report {
    std::wstring folder;
    std::wstring variable;  // "=" and the value, or "!" when not set
    std::vector<std::wstring> arguments;
};

Report ReportOf(const std::string& output) {
    std::vector<std::wstring> records;
    for (size_t start = 0; start < output.size();) {
        const size_t end = output.find('\0', start);
        if (end == std::string::npos) throw std::runtime_error("a report without its last null");
        records.push_back(zktest::Wide(output.substr(start, end - start)));
        start = end + 1;
    }
    if (records.size() < 2) throw std::runtime_error("a report without folder and variable");
    return {records[0], records[1], {records.begin() + 2, records.end()}};
}

const std::filesystem::path& Reporter() {
    static const std::filesystem::path program = zktest::BesideThisProgram(L"argv_report.exe");
    return program;
}

Report RunReporter(const std::vector<std::wstring>& arguments, LaunchOptions options = {}) {
    options.output = Output::Captured;
    std::vector<std::string> utf8;
    for (const std::wstring& argument : arguments) utf8.push_back(zktest::Utf8(argument));
    const zktest::Finished run = zktest::RunToEnd(Reporter(), utf8, options);
    EXPECT_EQ(run.exitCode, 0u);
    return ReportOf(run.out);
}

TEST(Quoting, EachAwkwardArgumentComesBackAloneFromCommandLineToArgvW) {
    for (const std::wstring& argument : kAwkward) {
        const std::wstring line = zktest::BuildCommandLine(Reporter(), {argument});
        EXPECT_EQ(SplitByShell(line), std::vector<std::wstring>{argument}) << zktest::Utf8(Shown(argument));
    }
}

TEST(Quoting, AllTogetherComeBackInOrderFromCommandLineToArgvW) {
    const std::vector<std::wstring> all(std::begin(kAwkward), std::end(kAwkward));
    EXPECT_EQ(SplitByShell(zktest::BuildCommandLine(Reporter(), all)), all);
}

TEST(Quoting, EachAwkwardArgumentReachesAChildsWmain) {
    for (const std::wstring& argument : kAwkward)
        EXPECT_EQ(RunReporter({argument}).arguments, std::vector<std::wstring>{argument})
            << zktest::Utf8(Shown(argument));
}

TEST(Quoting, AllTogetherReachAChildsWmainInOrder) {
    const std::vector<std::wstring> all(std::begin(kAwkward), std::end(kAwkward));
    EXPECT_EQ(RunReporter(all).arguments, all);
}

TEST(Quoting, AProgramNameWithAQuoteIsRefused) {
    EXPECT_THROW(zktest::BuildCommandLine(L"C:\\a\"b.exe", {}), std::invalid_argument);
}

// Sets a variable of this process while it lives, so that a child inherits it.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) { SetEnvironmentVariableW(name, value); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable() { SetEnvironmentVariableW(name_, nullptr); }

private:
    const wchar_t* name_;
};

TEST(Launch, EnvironmentChangesReachTheChildAndTheRestIsInherited) {
    // The name of a change matches whatever its case, as Windows compares
    // variable names.
    const struct Case {
        const char* what;
        const wchar_t* here;  // this process's value, or null: not set
        std::optional<std::pair<std::wstring, std::optional<std::wstring>>> change;
        std::wstring seen;
    } cases[] = {
        {"inherited", L"from the parent Ω", std::nullopt, L"=from the parent Ω"},
        {"not set anywhere", nullptr, std::nullopt, L"!"},
        {"set for the child", nullptr, {{kReportVariable, L"日本 = value"}}, L"=日本 = value"},
        {"replaced for the child", L"old", {{L"zk_report_Variable", L"new"}}, L"=new"},
        {"removed for the child", L"old", {{kReportVariable, std::nullopt}}, L"!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScopedVariable here(kReportVariable, c.here);
        LaunchOptions options;
        if (c.change) options.environment.push_back(*c.change);
        EXPECT_EQ(RunReporter({}, options).variable, c.seen);
    }
}

TEST(Launch, TheChildStartsInTheFolderGiven) {
    const zktest::IniSandbox sandbox;
    const std::filesystem::path folder = std::filesystem::path(zktest::Wide(sandbox.root())) / L"greek-Ω 日本";
    std::filesystem::create_directories(folder);
    LaunchOptions options;
    options.folder = folder;
    EXPECT_EQ(RunReporter({}, options).folder, folder.wstring());
}

TEST(Launch, AChildThatDoesNotEndIsKilledAtTheTimeLimitOrWithItsOwner) {
    LaunchOptions hang;
    hang.environment.emplace_back(kHangVariable, L"1");
    EXPECT_THROW(zktest::RunToEnd(Reporter(), {}, hang, 100), std::runtime_error);

    HANDLE copy = nullptr;
    {
        const ChildProcess child(Reporter(), {}, hang);
        EXPECT_FALSE(child.Wait(100));
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), child.handle(), GetCurrentProcess(), &copy, SYNCHRONIZE |
                                    PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0));
    }
    const zk::unique_handle process(copy);
    EXPECT_EQ(WaitForSingleObject(process.get(), 0), WAIT_OBJECT_0) << "still running after its owner went";
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    EXPECT_EQ(code, kKilledExitCode);
}

}  // namespace
