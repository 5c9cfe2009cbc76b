// What the exports report, seen by another program: Wine's own reg.exe reads
// the registry in a process of its own. It knows nothing of this process's
// stand-in for HKEY_LOCAL_MACHINE, so it is pointed at the stand-in's real
// place below HKEY_CURRENT_USER.
#include <windows.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "registration_fixture.h"

namespace zktest {
namespace {

struct RegRun {
    DWORD exitCode;
    std::string output;  // standard output, then standard error
};

RegRun RunReg(const std::vector<std::string>& arguments) {
    LaunchOptions options;
    options.output = Output::Captured;
    options.captureErrors = true;
    const Finished run = RunToEnd(SystemProgram(L"reg.exe"), arguments, options);
    return {run.exitCode, run.out + run.err};
}

class RegExeView : public RegistrationTest {
protected:
    std::string ListKeyForReg() const { return "HKCU\\" + sandbox.path() + "\\" + kListKey; }

    // reg.exe's line for one value, e.g. "SysMgmtMirelstack    REG_SZ    SOFTWARE\...",
    // or empty when it does not list the value.
    std::string Shown(const std::string& name) const {
        const RegRun run = RunReg({"query", ListKeyForReg(), "/v", name});
        if (run.exitCode != 0) return {};
        std::istringstream lines(run.output);
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const size_t start = line.find_first_not_of(' ');
            if (start != std::string::npos && line.compare(start, name.size() + 1, name + " ") == 0)
                return line.substr(start);
        }
        return {};
    }

    static std::string Line(const std::string& name) { return name + "    REG_SZ    " + kAgentKey; }
};

TEST_F(RegExeView, AnotherProgramSeesWhatTheExportsReport) {
    InstallService();
    const std::string path = kAgentKey;
    sandbox.SetString(kListKey, "4", path);
    sandbox.SetString(kListKey, "6", path);

    ASSERT_EQ(Shown("4"), Line("4")) << "reg.exe does not see the sandbox";
    EXPECT_EQ(Call(Export::Status).registered, 1);

    EXPECT_EQ(Call(Export::Enable).result, 0);
    EXPECT_EQ(Shown(kNamed), Line(kNamed));
    EXPECT_EQ(Shown("4"), "");
    EXPECT_EQ(Shown("6"), Line("6"));

    EXPECT_EQ(Call(Export::Disable).result, 0);
    EXPECT_EQ(Shown(kNamed), "");
    EXPECT_EQ(Call(Export::Status).registered, 1);

    EXPECT_EQ(Call(Export::Disable).result, 0);
    EXPECT_EQ(Shown("6"), "");
    EXPECT_EQ(Call(Export::Status).registered, 0);
    const RegRun all = RunReg({"query", ListKeyForReg()});
    EXPECT_EQ(all.exitCode, 0u);
    EXPECT_EQ(all.output.find("REG_"), std::string::npos) << all.output;
}

}  // namespace
}  // namespace zktest
