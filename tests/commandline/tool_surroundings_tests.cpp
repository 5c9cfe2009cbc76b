// zktirnctl.exe where its surroundings are unusual: a folder whose name the
// ANSI code page cannot hold, beside a folder with the name that code page
// would make of it; a DLL of the right name in the current folder or on
// PATH; standard output that cannot be written.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "ini_sandbox.h"
#include "stand_in_library.h"
#include "tool_folder.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using zktest::FileCopy;
using zktest::Output;
using zktest::RunProgram;
using zktest::ToolRun;
using zktest::Utf8;
using Args = std::vector<std::string>;
using Json = nlohmann::json;

constexpr FileCopy kStandInCopy{zktest::kStandInPath, "zktirn64.dll"};
const std::vector<FileCopy> kToolWithLibraries{zktest::kToolCopy, zktest::kLibraryCopy, zktest::kSupportCopy};

struct FolderCase {
    const char* name;
    const char8_t* folder;
    // The name that best fit to the ANSI code page makes of folder, where it
    // is a name a folder can have.
    const char8_t* lookAlike;
};

const FolderCase kFolders[] = {
    {"Greek", u8"greek-Ω", u8"greek-O"},
    {"Fullwidth", u8"wide-ｚｋ", u8"wide-zk"},
    // In the ANSI code page, but not ASCII: the same bytes mean another
    // letter in UTF-8.
    {"Latin1", u8"acp é", nullptr},
    // Best fit makes it "??", which no folder can be called.
    {"Japanese", u8"日本", nullptr},
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class ToolInFolder : public ::testing::TestWithParam<FolderCase> {
protected:
    fs::path Folder(const char8_t* name) const { return fs::path(ini_.root()) / fs::path(name); }

    zktest::IniSandbox ini_;
};

// The JSON the tool printed, or a test failure that shows what it printed.
Json ParsedOutput(const ToolRun& run) {
    const Json json = Json::parse(run.out, nullptr, false);
    EXPECT_TRUE(json.is_object()) << "not one JSON object:\n" << run.out << "stderr:\n" << run.err;
    return json;
}

TEST_P(ToolInFolder, UsesTheLibraryBesideIt) {
    const FolderCase& c = GetParam();
    const fs::path folder = Folder(c.folder);
    zktest::FillFolder(folder, kToolWithLibraries);
    if (c.lookAlike != nullptr) zktest::FillFolder(Folder(c.lookAlike), {zktest::kToolCopy, kStandInCopy});

    const ToolRun run = RunProgram(folder / "zktirnctl.exe", {"access", "get", "--json"});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    const Json json = ParsedOutput(run);
    EXPECT_EQ(json.value("status", -1), 0) << run.out;
    EXPECT_EQ(json.value("levelName", ""), "user") << run.out;

    // The stand-in is what the tool would have shown, had it loaded it.
    if (c.lookAlike != nullptr) {
        const ToolRun decoy = RunProgram(Folder(c.lookAlike) / "zktirnctl.exe", {"access", "get", "--json"});
        EXPECT_EQ(ParsedOutput(decoy).value("status", 0), zktest::kStandInStatus) << decoy.out;
    }
}

TEST_P(ToolInFolder, NamesTheMissingLibraryInValidUtf8) {
    const fs::path folder = Folder(GetParam().folder).concat(u8" missing");
    zktest::FillFolder(folder, {zktest::kToolCopy});
    const std::string dll = Utf8(folder / "zktirn64.dll");

    ToolRun run = RunProgram(folder / "zktirnctl.exe", {"access", "get", "--json"});
    EXPECT_EQ(run.exitCode, 3u);
    const Json json = ParsedOutput(run);
    EXPECT_EQ(json.value("command", ""), "access get");
    EXPECT_EQ(json.value("error", ""), "cannot load " + dll + ": the file does not exist") << run.out;
    EXPECT_EQ(json.value("missing", ""), "zktirn64.dll") << run.out;

    run = RunProgram(folder / "zktirnctl.exe", {"access", "get"});
    EXPECT_EQ(run.exitCode, 3u);
    EXPECT_NE(run.err.find("zktirnctl: cannot load " + dll + ": the file does not exist\n"), std::string::npos)
        << run.err;
}

INSTANTIATE_TEST_SUITE_P(Table, ToolInFolder, ::testing::ValuesIn(kFolders),
                         [](const ::testing::TestParamInfo<FolderCase>& row) { return std::string(row.param.name); });

// ---- where zksupt64.dll, the import of zktirn64.dll, may come from ----

// This process's PATH with a folder in front, for the child's environment.
zktest::RunOptions PathInFront(const fs::path& folder) {
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring path(size, L'\0');
    GetEnvironmentVariableW(L"PATH", path.data(), size);
    path.resize(size == 0 ? 0 : size - 1);
    zktest::RunOptions options;
    options.environment.emplace_back(L"PATH", folder.wstring() + L";" + path);
    return options;
}

// Without zksupt64.dll beside zktirn64.dll, the load fails, whatever
// another folder that Windows would search by default holds; and the failure
// names zksupt64.dll, not the DLL that was there.
class ToolWithoutSupportLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        zktest::FillFolder(tool_, {zktest::kToolCopy, zktest::kLibraryCopy});
        zktest::FillFolder(other_, {zktest::kSupportCopy});
    }
    void ExpectLoadFailure(const ToolRun& run) const {
        EXPECT_EQ(run.exitCode, 3u) << run.out;
        EXPECT_NE(run.err.find("zktirnctl: cannot load " + Utf8(tool_ / "zktirn64.dll") +
                               ": its import zksupt64.dll is neither beside it nor in the system folder\n"
                               "zktirnctl: put zksupt64.dll of the same release beside zktirn64.dll"),
                  std::string::npos)
            << run.err;
    }

    zktest::IniSandbox ini_;
    const fs::path tool_ = fs::path(ini_.root()) / "tool";
    const fs::path other_ = fs::path(ini_.root()) / "other";
};

TEST_F(ToolWithoutSupportLibrary, NeverTakesItFromTheCurrentFolder) {
    ExpectLoadFailure(RunProgram(tool_ / "zktirnctl.exe", {"access", "get"}, {other_, Output::Captured}));
}

TEST_F(ToolWithoutSupportLibrary, NeverTakesItFromPath) {
    ExpectLoadFailure(RunProgram(tool_ / "zktirnctl.exe", {"access", "get"}, PathInFront(other_)));
}

TEST_F(ToolWithoutSupportLibrary, NamesItInJson) {
    const ToolRun run = RunProgram(tool_ / "zktirnctl.exe", {"sets", "status", "--json"});
    EXPECT_EQ(run.exitCode, 3u);
    const Json json = ParsedOutput(run);
    EXPECT_EQ(json.value("missing", ""), "zksupt64.dll") << run.out;
    EXPECT_NE(json.value("error", "").find("its import zksupt64.dll is neither beside it"), std::string::npos)
        << run.out;
    EXPECT_NE(json.value("help", "").find("put zksupt64.dll of the same release beside zktirn64.dll"),
              std::string::npos)
        << run.out;
}

// A zksupt64.dll that is there but is no DLL: named as the file that does
// not load, with why.
TEST_F(ToolWithoutSupportLibrary, NamesADamagedOneBesideIt) {
    std::ofstream(tool_ / "zksupt64.dll", std::ios::binary) << "not a DLL";
    const ToolRun run = RunProgram(tool_ / "zktirnctl.exe", {"access", "get", "--json"});
    EXPECT_EQ(run.exitCode, 3u);
    const Json json = ParsedOutput(run);
    EXPECT_EQ(json.value("missing", ""), "zksupt64.dll") << run.out;
    EXPECT_NE(json.value("error", "").find("its import " + Utf8(tool_ / "zksupt64.dll") + " does not load: error "),
              std::string::npos)
        << run.out;
    EXPECT_NE(json.value("help", "").find("damaged"), std::string::npos) << run.out;
}

// A zktirn64.dll that is there but is no DLL, beside a good zksupt64.dll:
// the library itself is named, with the loader's reason.
TEST(ToolWithADamagedLibrary, NamesItWithTheLoadersReason) {
    const zktest::IniSandbox ini;
    const fs::path folder = fs::path(ini.root()) / "damaged";
    zktest::FillFolder(folder, {zktest::kToolCopy, zktest::kSupportCopy});
    std::ofstream(folder / "zktirn64.dll", std::ios::binary) << "not a DLL";
    const ToolRun run = RunProgram(folder / "zktirnctl.exe", {"access", "get", "--json"});
    EXPECT_EQ(run.exitCode, 3u);
    const Json json = ParsedOutput(run);
    EXPECT_EQ(json.value("missing", ""), "zktirn64.dll") << run.out;
    EXPECT_EQ(json.value("error", "").rfind("cannot load " + Utf8(folder / "zktirn64.dll") + ": error ", 0), 0u)
        << run.out;
    EXPECT_NE(json.value("help", "").find("damaged"), std::string::npos) << run.out;
}

// ---- standard output that cannot be written ----

struct OutputCase {
    const char* name;
    Output output;
    Args args;
};

const OutputCase kUnwritableOutputs[] = {
    {"ClosedJson", Output::Closed, {"access", "get", "--json"}},
    {"ClosedHelp", Output::Closed, {"--help"}},
    {"DiskFullText", Output::DiskFull, {"access", "get"}},
    {"DiskFullOverview", Output::DiskFull, {"status", "--json"}},
    {"ReaderGoneJson", Output::ReaderGone, {"access", "get", "--json"}},
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class ToolOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(ToolOutput, FailureToWriteIsAnError) {
    const OutputCase& c = GetParam();
    const zktest::IniSandbox ini;
    const ToolRun run = zktest::RunTool(c.args, {{}, c.output});
    SCOPED_TRACE(zktest::Describe(c.args) + "\nstderr:\n" + run.err);
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.err.find("zktirnctl: cannot write standard output: error "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, ToolOutput, ::testing::ValuesIn(kUnwritableOutputs),
                         [](const ::testing::TestParamInfo<OutputCase>& row) { return std::string(row.param.name); });

}  // namespace
