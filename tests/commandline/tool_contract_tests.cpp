// The tool's own code run in this process, beside the recording double of
// zksupt64.dll: the tool loads the copy of zktirn64.dll from this program's
// folder, which binds to the double, so every call that reaches the support
// library is recorded here and answers from a script (tool_in_process.h says
// how "calls nothing" is checked).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "failing_allocation.h"
#include "iat_patch.h"
#include "ini_layout.h"
#include "ini_sandbox.h"
#include "machine_registry.h"
#include "registry_sandbox.h"
#include "snmp_layout.h"
#include "status_table.h"
#include "test_module.h"
#include "tool_in_process.h"
#include "tool_runner.h"
#include "zksupt.h"
#include "zksupt_double.h"
#include "zktirn.h"

namespace {

using zktest::Describe;
using zktest::InProcessRun;
using zktest::RunInProcess;
using zktest::RunWideInProcess;
using zktest::ToolContract;
using zktest::ToolRegistrationContract;
using Args = std::vector<std::string>;
using Json = nlohmann::json;

const Args kBadCommandLines[] = {
    {},
    {"frobnicate"},
    {"snmp"},
    {"snmp", "start"},
    {"snmp", "status", "now"},
    {"sets", "enable", "--absent-ok"},
    {"sets", "status", "--create"},
    {"sets", "enable", "--create=no"},
    {"sets", "status", "--absent-ok=0"},
    {"access", "set"},
    {"access", "set", "2"},
    {"access", "set", "0"},
    {"access", "set", "root"},
    {"access", "set", "/help"},
    {"access", "get", "7"},
    {"group", "get"},
    {"group", "get", "2"},
    {"group", "get", "0x3"},
    {"group", "set", "3"},
    {"group", "set", "4", "admin"},
    {"group", "set", "3", "8"},
    {"group", "set", "3", "admin", "extra"},
    {"--json"},
    {"--json", "group", "set", "3", "2"},
    {"status", "--verbose"},
    {"state"},
    {"state", "apply", "-"},
    {"state", "test"},
    {"state", "set"},
    {"state", "set", "-", "-"},
    {"state", "test", "-", "--what-if"},
    {"state", "get", "--what-if"},
    {"state", "set", "-", "--json", "--dsc"},
    {"--dsc", "state", "get"},
    {"snmp", "status", "--dsc"},
};

TEST_F(ToolContract, BadCommandLineLoadsNothingAndCallsNothing) {
    for (const Args& args : kBadCommandLines) {
        SCOPED_TRACE(Describe(args));
        ZKDoubleReset();
        const int before = loads_.count();
        const InProcessRun run = RunInProcess(args);
        EXPECT_EQ(run.exitCode, 2);
        // With --json the usage error is the one object, as every other answer.
        if (std::find(args.begin(), args.end(), "--json") != args.end()) {
            const Json json = Json::parse(run.out, nullptr, false);
            EXPECT_EQ(json.value("exitCode", 0), 2) << run.out;
            EXPECT_TRUE(json.value("error", Json()).is_string()) << run.out;
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(run.out, "");
            EXPECT_NE(run.err.find("Usage: zktirnctl"), std::string::npos) << run.err;
        }
        EXPECT_EQ(loads_.count(), before) << "zktirn64.dll was loaded";
        EXPECT_EQ(ZKDoubleCallCount(), 0);
    }
}

// The other side of the check above: a good command line does load the DLL,
// once, and reaches the double.
TEST_F(ToolContract, GoodCommandLineLoadsTheDllOnceAndReachesTheSupportLibrary) {
    const InProcessRun run = RunInProcess({"sets", "status", "--absent-ok"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "SNMP set-requests: disabled (0)\n");
    EXPECT_EQ(loads_.count(), 1);
    EXPECT_EQ(Functions(), (std::vector<int32_t>{ZKD_MAKE_PATH, ZKD_READ_VALUE, ZKD_FREE}));
}

// The wide command line reaches the parser as UTF-8: what is not valid
// UTF-16 is refused before parsing, a look-alike is refused by the parser,
// and a plain word still works.
TEST_F(ToolContract, WideArgumentsAreDecodedExactly) {
    const struct {
        std::vector<std::wstring> args;
        int exitCode;
        const char* printed;  // the start of standard error, or of standard output on success
    } cases[] = {
        {{L"access", L"set", std::wstring(1, wchar_t{0xD800})}, 2,
         "zktirnctl: argument 3 is not valid Unicode text\n"},
        {{std::wstring(1, wchar_t{0xDC00}), L"--help"}, 2, "zktirnctl: argument 1 is not valid Unicode text\n"},
        {{L"access", L"set", L"\uFF41\uFF44\uFF4D\uFF49\uFF4E"}, 2,
         "zktirnctl: LEVEL: must be user, poweruser, admin, 1, 3 or 7, not '\xEF\xBD\x81\xEF\xBD\x84\xEF\xBD\x8D"
         "\xEF\xBD\x89\xEF\xBD\x8E'"},
        {{L"sets", L"status", L"--absent-ok"}, 0, "SNMP set-requests: disabled (0)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        ZKDoubleReset();
        const int before = loads_.count();
        const InProcessRun run = RunWideInProcess(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ((c.exitCode == 0 ? run.out : run.err).rfind(c.printed, 0), 0u) << run.out << run.err;
        if (c.exitCode != 0) {
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(loads_.count(), before) << "zktirn64.dll was loaded";
        }
    }
}

// An argument that is no text at all still gets its answer as JSON when
// --json is among the others.
TEST_F(ToolContract, UndecodableArgumentWithJsonIsOneJsonObject) {
    const InProcessRun run = RunWideInProcess({L"access", L"set", std::wstring(1, wchar_t{0xD800}), L"--json"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "");
    const Json json = Json::parse(run.out, nullptr, false);
    EXPECT_EQ(json.value("exitCode", 0), 2) << run.out;
    EXPECT_EQ(json.value("error", ""), "argument 3 is not valid Unicode text") << run.out;
    EXPECT_EQ(loads_.count(), 0);
}

// A fault of the tool itself is not a status of the library: it has its own
// exit code, and the library was not loaded on its account.
TEST_F(ToolContract, FaultOfTheToolItselfExitsWithItsOwnCode) {
    const InProcessRun run = RunInProcess({"sets", "status"}, zktest::FailNextAllocation);
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "zktirnctl: internal error: std::bad_alloc\n");
    EXPECT_EQ(loads_.count(), 0);
}

// With --json the fault is the one object on standard output, and nothing
// the run had printed before it comes first.
TEST_F(ToolContract, FaultOfTheToolItselfIsOneJsonObject) {
    const InProcessRun run = RunInProcess({"sets", "status", "--json"}, zktest::FailNextAllocation);
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(run.err, "");
    const Json json = Json::parse(run.out, nullptr, false);
    ASSERT_TRUE(json.is_object()) << run.out;
    EXPECT_EQ(json.value("exitCode", 0), 4) << run.out;
    EXPECT_TRUE(json["status"].is_null()) << run.out;
    EXPECT_EQ(json.value("error", ""), "internal error: std::bad_alloc") << run.out;
    EXPECT_NE(json.value("help", "").find("read the settings again"), std::string::npos) << run.out;
}

// The first write the double saw.
ZKDoubleCall FirstWrite() {
    for (int32_t i = 0; i < ZKDoubleCallCount(); ++i) {
        ZKDoubleCall call{};
        if (ZKDoubleGetCall(i, &call) && call.function == ZKD_WRITE_VALUE) return call;
    }
    ADD_FAILURE() << "nothing was written";
    return {};
}

// --create becomes the flag the library tests: without it the library reads
// first and refuses an absent setting; with it, it writes at once.
// --absent-ok makes the absent setting that the library reports no failure.
// The double answers every read "absent". A command that changes the
// setting reads it before and after, to say whether it changed.
struct FlagCase {
    Args args;
    std::vector<int32_t> calls;
    int exitCode;
};

const std::vector<int32_t> kSetsRead{ZKD_MAKE_PATH, ZKD_READ_VALUE, ZKD_FREE};
const std::vector<int32_t> kSetsWrite{ZKD_MAKE_PATH, ZKD_WRITE_VALUE, ZKD_FREE};

std::vector<int32_t> BetweenReads(const std::vector<int32_t>& calls) {
    std::vector<int32_t> all = kSetsRead;
    all.insert(all.end(), calls.begin(), calls.end());
    all.insert(all.end(), kSetsRead.begin(), kSetsRead.end());
    return all;
}

TEST_F(ToolContract, FlagsReachTheLibrary) {
    const FlagCase cases[] = {
        {{"sets", "enable"}, BetweenReads(kSetsRead), 1},
        {{"sets", "enable", "--create"}, BetweenReads(kSetsWrite), 0},
        {{"sets", "disable"}, BetweenReads(kSetsRead), 1},
        {{"sets", "disable", "--create"}, BetweenReads(kSetsWrite), 0},
        {{"sets", "status"}, kSetsRead, 1},
        {{"sets", "status", "--absent-ok"}, kSetsRead, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Describe(c.args));
        ZKDoubleReset();
        const InProcessRun run = RunInProcess(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        EXPECT_EQ(Functions(), c.calls);
    }
    // The value written: 1 for enable, 0 for disable.
    for (const auto& [command, stored] : {std::pair{"enable", 1}, std::pair{"disable", 0}}) {
        ZKDoubleReset();
        RunInProcess({"sets", command, "--create"});
        const ZKDoubleCall write = FirstWrite();
        EXPECT_EQ(write.valueCount, 2);
        EXPECT_EQ(write.valueBytes[0] | write.valueBytes[1] << 8, stored) << command;
    }
}

TEST_F(ToolContract, LevelNamesAndNumbersReachTheLibraryAsTheLevel) {
    const std::pair<const char*, const char*> cases[] = {
        {"user", "user"}, {"1", "user"}, {"PowerUser", "poweruser"}, {"3", "poweruser"}, {"ADMIN", "admin"}, {"7", "admin"},
    };
    for (const auto& [argument, stored] : cases) {
        SCOPED_TRACE(argument);
        ZKDoubleReset();
        const InProcessRun run = RunInProcess({"access", "set", argument});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const ZKDoubleCall write = FirstWrite();
        EXPECT_STREQ(write.key, zktest::kAccessKey);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(write.valueBytes)), stored);
    }
}

// What the support library reports reaches the user as a name, its number and
// what to do, in text and in JSON. Each status is scripted as the write
// status of "sets enable --create", which the library returns unchanged.
struct StatusCase {
    int32_t status;
    const char* name;
    const char* help;  // the start of the sentence
};

// One status of the support library passed through, the status whose meaning
// depends on the command (the set-requests one, not the agent key's), and
// statuses the tool does not know, above and below zero. (A refusal about a
// file also names it: FileRefusalNamesTheFilesWithTheirPaths.)
const StatusCase kWriteStatuses[] = {
    {SM_STATUS_REFUSED, "SM_STATUS_REFUSED", "zksupt64.dll refused to store the value"},
    {ZKTIRN_STATUS_NOT_PRESENT, "ZKTIRN_STATUS_NOT_PRESENT", "the set-requests setting does not exist yet"},
    {12345, "UNKNOWN_STATUS", "zktirn64.dll or zksupt64.dll reported a status this tool does not know"},
    {-7, "UNKNOWN_STATUS", "zktirn64.dll or zksupt64.dll reported a status"},
};

// Every failing status of the tool's own list, which status_list_tests.cpp
// holds to the macros of zktirn.h and zksupt.h: each reaches the tool
// through zktirn64.dll unchanged, and is printed by its name with what to
// do.
TEST_F(ToolContract, EveryStatusIsPrintedByItsOwnNameWithWhatToDo) {
    std::vector<int32_t> failing;
    for (const auto& row : zktirnctl::StatusRows())
        if (row.status != ZKTIRN_STATUS_SUCCESS && std::find(failing.begin(), failing.end(), row.status) == failing.end())
            failing.push_back(row.status);
    for (const int32_t status : failing) {
        const std::string_view name = zktirnctl::DescribeStatus(status, zktirnctl::Area::SetRequests).name;
        SCOPED_TRACE(name);
        ZKDoubleReset();
        ZKDoublePushWrite(status);
        const InProcessRun run = RunInProcess({"sets", "enable", "--create", "--json"});
        EXPECT_EQ(run.exitCode, 1);
        const Json parsed = Json::parse(run.out, nullptr, false);
        EXPECT_EQ(parsed.value("status", 0), status);
        EXPECT_EQ(parsed.value("statusName", ""), name) << run.out;
        EXPECT_NE(parsed.value("help", ""), "") << run.out;
    }
}

TEST_F(ToolContract, SupportLibraryStatusesArePrintedByNameWithWhatToDo) {
    for (const auto& c : kWriteStatuses) {
        SCOPED_TRACE(c.status);
        ZKDoubleReset();
        ZKDoublePushWrite(c.status);
        const InProcessRun text = RunInProcess({"sets", "enable", "--create"});
        EXPECT_EQ(text.exitCode, 1);
        EXPECT_EQ(text.out, "");
        const std::string expected = std::string("zktirnctl: sets enable: ") + c.name + " (" +
                                     std::to_string(c.status) + "): " + c.help;
        EXPECT_EQ(text.err.rfind(expected, 0), 0u) << text.err;

        ZKDoubleReset();
        ZKDoublePushWrite(c.status);
        const InProcessRun json = RunInProcess({"sets", "enable", "--create", "--json"});
        EXPECT_EQ(json.exitCode, 1);
        EXPECT_EQ(json.err, "");
        const Json parsed = Json::parse(json.out, nullptr, false);
        EXPECT_EQ(parsed.value("status", 0), c.status);
        EXPECT_EQ(parsed.value("statusName", ""), c.name);
        EXPECT_EQ(parsed.value("help", "").rfind(c.help, 0), 0u) << json.out;
        EXPECT_FALSE(parsed.contains("state"));
    }
}

TEST_F(ToolContract, ReadStatusesOfTheSetRequestsSetting) {
    const struct {
        int32_t status;
        int exitCode;
        const char* printed;
    } cases[] = {
        // Unusable stored values count as success with the default the
        // library put in place.
        {SM_STATUS_EMPTY, 0, "SNMP set-requests: disabled (0)\n"},
        {SM_STATUS_NOT_A_NUMBER, 0, "SNMP set-requests: disabled (0)\n"},
        {SM_STATUS_IO_ERROR, 1, "zktirnctl: sets status: SM_STATUS_IO_ERROR (282) for zksndy64.ini ("},
        {SM_STATUS_MALFORMED, 1, "zktirnctl: sets status: SM_STATUS_MALFORMED (284) for zksndy64.ini ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        ZKDoubleReset();
        ZKDoublePushRead(c.status, 0, 0);
        const InProcessRun run = RunInProcess({"sets", "status"});
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ((c.exitCode == 0 ? run.out : run.err).rfind(c.printed, 0), 0u) << run.out << run.err;
    }
    ZKDoubleReset();
    ZKDoublePushRead(SM_STATUS_OK, 1, 1);
    EXPECT_EQ(RunInProcess({"sets", "status"}).out, "SNMP set-requests: enabled (1)\n");
}

TEST_F(ToolContract, UnbuildablePathIsExplainedForEveryIniCommand) {
    for (const Args& args : {Args{"sets", "status"}, Args{"sets", "enable", "--create"}, Args{"access", "get"},
                             Args{"access", "set", "admin"}, Args{"group", "get", "7"}, Args{"group", "set", "3", "admin"}}) {
        SCOPED_TRACE(Describe(args));
        ZKDoubleReset();
        // Every path: the reads before and after a change build theirs too.
        for (uint32_t n = 1; n <= 8; ++n) ZKDoubleFailPathBuild(n);
        const InProcessRun run = RunInProcess(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("ZKTIRN_STATUS_FAILED (-1): zksupt64.dll could not name the agent's INI file"),
                  std::string::npos)
            << run.err;
    }
}

// A refusal about a file names each INI file it may concern, with the path
// zksupt64.dll makes for it (the double's "C:\double\N\<name>"), in --json's
// files and in words; the path's block goes back to the double (TearDown
// counts the live ones). A group's change reads its permission file before
// it writes its level, so a status a read can give names both; the folder
// that could not be created is the write's alone.
struct FileRefusalCase {
    const char* name;
    Args args;  // without --json
    enum { Write, Read } scripted;
    int32_t status;
    std::vector<std::string> files;  // none: no files member
    const char* at = "";             // the JSON pointer of the files member
};

const FileRefusalCase kFileRefusals[] = {
    {"SetsReadOnly", {"sets", "enable", "--create"}, FileRefusalCase::Write, SM_STATUS_ACCESS_DENIED,
     {zktest::kSetsFile}},
    {"SetsFolderAtItsName", {"sets", "status"}, FileRefusalCase::Read, SM_STATUS_NOT_A_FILE, {zktest::kSetsFile}},
    {"AccessHeld", {"access", "set", "admin"}, FileRefusalCase::Write, SM_STATUS_LOCK_TIMEOUT,
     {zktest::kAccessDynamicFile}},
    {"GroupFolderNotMade", {"group", "set", "3", "admin"}, FileRefusalCase::Write, SM_STATUS_NO_FILE,
     {zktest::kGroupDynamicFile}},
    {"GroupLinked", {"group", "set", "3", "admin"}, FileRefusalCase::Write, SM_STATUS_IO_ERROR,
     {zktest::kGroupDynamicFile, zktest::kGroupStaticFile}},
    {"GroupPermissionMalformed", {"group", "set", "3", "admin"}, FileRefusalCase::Read, SM_STATUS_MALFORMED,
     {zktest::kGroupDynamicFile, zktest::kGroupStaticFile}},
    {"OverviewItem", {"status"}, FileRefusalCase::Read, SM_STATUS_MALFORMED, {zktest::kSetsFile}, "/setRequests"},
    {"NotAboutAFile", {"sets", "enable", "--create"}, FileRefusalCase::Write, SM_STATUS_REFUSED, {}},
};

TEST_F(ToolContract, FileRefusalNamesTheFilesWithTheirPaths) {
    for (const auto& c : kFileRefusals) {
        for (const bool json : {true, false}) {
            Args args = c.args;
            if (json) args.push_back("--json");
            SCOPED_TRACE(std::string(c.name) + ": " + Describe(args));
            ZKDoubleReset();
            if (c.scripted == FileRefusalCase::Write)
                ZKDoublePushWrite(c.status);
            else
                ZKDoublePushRead(c.status, 0, 0);
            const InProcessRun run = RunInProcess(args);
            EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
            const Json parsed = json ? Json::parse(run.out, nullptr, false) : Json();
            // The words: --json's error, else standard output and error (the
            // overview's own error is its first failure's, which may be
            // another setting's: its words are checked without --json).
            const std::string words = json ? parsed.value("error", "") : run.out + run.err;
            if (!json || *c.at == '\0') {
                for (const std::string& file : c.files)
                    EXPECT_NE(words.find(file + " (C:\\double\\"), std::string::npos) << words;
            }
            if (!json) continue;
            const Json files = parsed.value(Json::json_pointer(c.at + std::string("/files")), Json());
            ASSERT_EQ(files.size(), c.files.size()) << run.out;
            for (size_t i = 0; i < c.files.size(); ++i) {
                EXPECT_EQ(files[i].value("name", ""), c.files[i]) << run.out;
                const std::string path = files[i].value("path", "");
                EXPECT_EQ(path.rfind("C:\\double\\", 0), 0u) << path;
                EXPECT_EQ(path.substr(path.size() - c.files[i].size() - 1), "\\" + c.files[i]) << path;
            }
        }
    }
}

TEST_F(ToolContract, PrivilegeWriteStatusIsPrintedForTheGroup) {
    ZKDoublePushWrite(SM_STATUS_LOCK_TIMEOUT);
    const InProcessRun run = RunInProcess({"group", "set", "3", "admin", "--json"});
    EXPECT_EQ(run.exitCode, 1);
    const Json parsed = Json::parse(run.out, nullptr, false);
    EXPECT_EQ(parsed.value("group", 0), 3);
    EXPECT_EQ(parsed.value("status", 0), SM_STATUS_LOCK_TIMEOUT);
    EXPECT_EQ(parsed.value("statusName", ""), "SM_STATUS_LOCK_TIMEOUT");
    EXPECT_FALSE(parsed.contains("level"));
}


TEST_F(ToolRegistrationContract, NoMemoryForTheScratchBuffer) {
    ZKDoubleFailAlloc(1);
    const InProcessRun run = RunInProcess({"snmp", "status"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("zktirnctl: snmp status: ZKTIRN_STATUS_NO_MEMORY (272): zksupt64.dll could not provide "
                            "memory",
                            0),
              0u)
        << run.err;
}

TEST_F(ToolRegistrationContract, OverviewGoesOnPastAFailure) {
    ZKDoubleFailAlloc(1);
    const InProcessRun run = RunInProcess({"status"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("SNMP agent          can't tell: ZKTIRN_STATUS_NO_MEMORY (272)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("SNMP set-requests   not set\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("group 7 level       admin (7)\n"), std::string::npos) << run.out;
}

// "snmp disable" calls TIRNDisableSNMP until the agent is no longer
// registered. Its two ways of stopping early are reached by making the
// DLL's RegDeleteValueA report what the registry alone would not.
struct DeleteHook {
    decltype(&RegDeleteValueA) real = nullptr;
    int calls = 0;
    int thatWork = 0;  // DeleteSomeThenRefuse: the first ones go through, later ones are refused
};
DeleteHook deletes;

// Reports every deletion done and does none: the agent stays registered.
LSTATUS WINAPI PretendToDelete(HKEY, LPCSTR) {
    ++deletes.calls;
    return ERROR_SUCCESS;
}

LSTATUS WINAPI DeleteSomeThenRefuse(HKEY key, LPCSTR name) {
    return ++deletes.calls <= deletes.thatWork ? deletes.real(key, name) : ERROR_ACCESS_DENIED;
}

class ToolDisableContract : public ToolRegistrationContract {
protected:
    static constexpr const char* kRegistrations[] = {"SysMgmtMirelstack", "3", "5"};

    // The agent registered three times, and the hook's count from zero.
    void Register(int deletesThatWork = 0) const {
        for (const char* name : kRegistrations) registry_.SetString(zktest::kListKey, name, zktest::kAgentKey);
        deletes = {};
        deletes.thatWork = deletesThatWork;
    }
    std::vector<std::string> Remaining() const {
        std::vector<std::string> names;
        for (const char* name : kRegistrations) {
            DWORD type = 0;
            std::vector<unsigned char> data;
            if (registry_.GetValue(zktest::kListKey, name, &type, &data)) names.push_back(name);
        }
        return names;
    }
    // Runs the command with the DLL loaded beforehand, so that its import of
    // RegDeleteValueA can be pointed at the hook.
    static InProcessRun RunPatched(const Args& args, decltype(&RegDeleteValueA) hook) {
        const zktest::Module zktirn(zktest::ProgramFolder() + "zktirn64.dll");
        EXPECT_TRUE(zktirn);
        const zktest::ImportPatch patch(zktirn.get(), "ADVAPI32.dll", "RegDeleteValueA", hook);
        deletes.real = patch.original<decltype(&RegDeleteValueA)>();
        return RunInProcess(args);
    }
};

TEST_F(ToolDisableContract, GivesUpAfterAHundredRemovalsThatLeaveTheAgentRegistered) {
    const char kGiveUp[] = "the agent is still registered after 100 removals: another program may be registering it again";
    Register();
    InProcessRun run = RunPatched({"snmp", "disable"}, &PretendToDelete);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(deletes.calls, 100);
    EXPECT_EQ(run.out, "SNMP agent: registered (1)\n");
    EXPECT_EQ(run.err, std::string("zktirnctl: snmp disable: ") + kGiveUp + "\n");

    Register();
    run = RunPatched({"snmp", "disable", "--json"}, &PretendToDelete);
    EXPECT_EQ(run.exitCode, 1);
    const Json json = Json::parse(run.out, nullptr, false);
    EXPECT_EQ(json.value("registered", false), true) << run.out;
    EXPECT_EQ(json.value("removed", 0), 100) << run.out;
    EXPECT_EQ(json.value("help", ""), kGiveUp) << run.out;
    // A failure in the JSON as in the exit code, never SUCCESS.
    EXPECT_EQ(json.value("status", 0), ZKTIRN_STATUS_FAILED) << run.out;
    EXPECT_EQ(json.value("statusName", ""), "ZKTIRN_STATUS_FAILED") << run.out;
    EXPECT_EQ(json.value("changed", false), true) << run.out;
}

TEST_F(ToolDisableContract, SaysHowManyWereRemovedBeforeAFailure) {
    const struct {
        int thatWork;
        const char* out;
        std::vector<std::string> remaining;
    } cases[] = {
        {0, "", {"SysMgmtMirelstack", "3", "5"}},
        {1, "SNMP agent: removed 1 registration before the failure\n", {"3", "5"}},
        {2, "SNMP agent: removed 2 registrations before the failure\n", {"5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.thatWork);
        Register(c.thatWork);
        const InProcessRun run = RunPatched({"snmp", "disable"}, &DeleteSomeThenRefuse);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err.rfind("zktirnctl: snmp disable: ZKTIRN_STATUS_FAILED (-1): a registration value in the SNMP "
                                "service's ExtensionAgents key could not be written or deleted",
                                0),
                  0u)
            << run.err;
        EXPECT_EQ(Remaining(), c.remaining);
    }
    Register(1);
    const InProcessRun run = RunPatched({"snmp", "disable", "--json"}, &DeleteSomeThenRefuse);
    const Json json = Json::parse(run.out, nullptr, false);
    EXPECT_EQ(json.value("status", 0), ZKTIRN_STATUS_FAILED) << run.out;
    EXPECT_EQ(json.value("removed", -1), 1) << run.out;
    EXPECT_FALSE(json.contains("registered")) << run.out;

    // Still registered, as the document saw it before, and yet one
    // registration fewer: a state set that fails so never says unchanged.
    const zktest::IniSandbox docs;
    docs.Write("doc.json", R"({"snmpRegistered": false})");
    Register(1);
    const InProcessRun set = RunPatched({"state", "set", docs.PathOf("doc.json")}, &DeleteSomeThenRefuse);
    EXPECT_EQ(set.exitCode, 1);
    EXPECT_EQ(Remaining(), (std::vector<std::string>{"3", "5"}));
    EXPECT_EQ(set.err.find("unchanged"), std::string::npos) << set.err;
}

}  // namespace
