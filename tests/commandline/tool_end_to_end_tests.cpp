// zktirnctl.exe run as a shell runs it, against the real zktirn64.dll and
// zksupt64.dll: the registry of the test prefix and real INI files. Each case
// seeds a machine, runs one command line, and checks the exit code and what
// was printed; where a command changes something, a second command shows it.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ini_layout.h"
#include "ini_sandbox.h"
#include "seeded_machine.h"
#include "test_module.h"
#include "tool_folder.h"
#include "tool_runner.h"
#include "unix_view.h"
#include "zk/handles.h"
#include "zktirn.h"

namespace {

using zktest::Describe;
using zktest::IniFile;
using zktest::IniSandbox;
using zktest::kAccessAdmin;
using zktest::kGroup1MayBeSet;
using zktest::kGroup3Admin;
using zktest::kGroup3MayNotBeSet;
using zktest::kSetsFive;
using zktest::kSetsOff;
using zktest::kSetsOn;
using zktest::kStaticPowerUser;
using zktest::Machine;
using zktest::Registry;
using zktest::RunTool;
using zktest::ToolRun;
using Args = std::vector<std::string>;
using Json = nlohmann::json;

// One row of the table below. The rows fill these members by position, so their order is fixed;
// the two members with defaults stand last, so that a row which needs no second command can stop
// at err.
struct ToolCase {
    // Becomes the last part of the GoogleTest name, as in
    // Table/ToolCommand.PrintsAndExits/NoCommand, so it must be unique within its table and
    // consist of ASCII letters, digits and underscores.
    const char* name;
    Registry registry;
    std::vector<IniFile> ini;
    // The words after the program name. An empty list is a case of its own: NoCommand runs the
    // tool bare and expects a usage error.
    Args args;
    // In these rows 0 is success, 1 a command that ran and met a failing status, and 2 a command
    // line that was refused. The value 2 also switches on the check that standard output stayed
    // empty.
    unsigned long exitCode;
    // Each fragment is searched for on its own, so neither their order nor further text between
    // them is checked. An empty list checks nothing here.
    std::vector<std::string> out;  // fragments of standard output
    std::string err;               // a fragment of standard error; empty: nothing may be printed there
    // Left empty, no second command runs. Where one is given it must exit with 0, so a row whose
    // setting may be absent asks with --absent-ok: without it, sets status would exit with 1.
    Args then = {};                // a second command that shows what the first changed
    // A row that fills then must fill this too, because an empty string is found in whatever was
    // printed and would prove nothing.
    std::string thenOut = {};
};

const ToolCase kToolCases[] = {
    // ---- status: everything at a glance ----
    {"StatusOfAFreshMachine", Registry::Installed, {}, {"status"}, 0,
     {"SNMP agent          not registered (0)\n", "SNMP set-requests   not set\n",
      "user access level   user (1)\n", "group 1 level       user (1)\n", "group 3 level       poweruser (3)\n",
      "group 7 level       admin (7)\n"},
     ""},
    {"StatusOfAConfiguredMachine", Registry::NamedAnd3And5, {kSetsOn, kAccessAdmin, kGroup3Admin}, {"status"}, 0,
     {"SNMP agent          registered (1)\n", "SNMP set-requests   enabled (1)\n", "user access level   admin (7)\n",
      "group 3 level       admin (7)\n"},
     ""},
    {"StatusWithoutSnmpServiceStillReportsTheRest", Registry::NoService, {kSetsOff}, {"status"}, 1,
     {"SNMP agent          can't tell: ZKTIRN_STATUS_SNMP_SERVICE_MISSING (300): the SNMP service is not installed",
      "SNMP set-requests   disabled (0)\n", "group 7 level       admin (7)\n"},
     ""},

    // ---- snmp ----
    {"SnmpStatusWithoutSnmpService", Registry::NoService, {}, {"snmp", "status"}, 1, {},
     "zktirnctl: snmp status: ZKTIRN_STATUS_SNMP_SERVICE_MISSING (300): the SNMP service is not installed or this "
     "account may not change its keys: install the SNMP service, or run as an administrator\n"},
    {"SnmpStatusWithoutAgentKey", Registry::ServiceOnly, {}, {"snmp", "status"}, 1, {},
     "ZKTIRN_STATUS_NOT_PRESENT (301): the agent's registry key is missing"},
    {"SnmpEnableWithoutSnmpService", Registry::NoService, {}, {"snmp", "enable"}, 1, {},
     "zktirnctl: snmp enable: ZKTIRN_STATUS_SNMP_SERVICE_MISSING (300)"},
    {"SnmpStatusNotRegistered", Registry::Installed, {}, {"snmp", "status"}, 0, {"SNMP agent: not registered (0)\n"}, ""},
    {"SnmpStatusSeesNumberedRegistrations", Registry::Numbered3And5, {}, {"snmp", "status"}, 0,
     {"SNMP agent: registered (1)\n"}, ""},
    {"SnmpEnableRegisters", Registry::Installed, {}, {"snmp", "enable"}, 0, {"SNMP agent: registered (1)\n"}, "",
     {"snmp", "status"}, "SNMP agent: registered (1)\n"},
    {"SnmpDisableRemovesTheOneRegistration", Registry::Named, {}, {"snmp", "disable"}, 0,
     {"SNMP agent: not registered (0), removed 1 registration\n"}, "", {"snmp", "status"},
     "SNMP agent: not registered (0)\n"},
    {"SnmpDisableRemovesEveryRegistration", Registry::NamedAnd3And5, {}, {"snmp", "disable"}, 0,
     {"SNMP agent: not registered (0), removed 3 registrations\n"}, "", {"snmp", "status"},
     "SNMP agent: not registered (0)\n"},
    {"SnmpDisableRemovesAHundredRegistrations", Registry::Hundred, {}, {"snmp", "disable"}, 0,
     {"SNMP agent: not registered (0), removed 100 registrations\n"}, "", {"snmp", "status"},
     "SNMP agent: not registered (0)\n"},

    // ---- sets ----
    {"SetsStatusOfAnAbsentSetting", Registry::Untouched, {}, {"sets", "status"}, 1, {},
     "zktirnctl: sets status: ZKTIRN_STATUS_NOT_PRESENT (301): the set-requests setting does not exist yet: create "
     "it with --create"},
    {"SetsStatusAbsentOk", Registry::Untouched, {}, {"sets", "status", "--absent-ok"}, 0,
     {"SNMP set-requests: disabled (0)\n"}, ""},
    {"SetsStatusReportsTheStoredNumber", Registry::Untouched, {kSetsFive}, {"sets", "status"}, 0,
     {"SNMP set-requests: enabled (5)\n"}, ""},
    {"SetsEnableRefusesToCreate", Registry::Untouched, {}, {"sets", "enable"}, 1, {},
     "ZKTIRN_STATUS_NOT_PRESENT (301)", {"sets", "status", "--absent-ok"}, "SNMP set-requests: disabled (0)\n"},
    {"SetsEnableCreate", Registry::Untouched, {}, {"sets", "enable", "--create"}, 0, {"SNMP set-requests: enabled (1)\n"},
     "", {"sets", "status"}, "SNMP set-requests: enabled (1)\n"},
    {"SetsDisableCreate", Registry::Untouched, {}, {"sets", "disable", "--create"}, 0,
     {"SNMP set-requests: disabled (0)\n"}, "", {"sets", "status"}, "SNMP set-requests: disabled (0)\n"},
    {"SetsDisableAnExistingSetting", Registry::Untouched, {kSetsOn}, {"sets", "disable"}, 0,
     {"SNMP set-requests: disabled (0)\n"}, "", {"sets", "status"}, "SNMP set-requests: disabled (0)\n"},
    {"SetsEnableAnExistingSetting", Registry::Untouched, {kSetsOff}, {"sets", "enable"}, 0,
     {"SNMP set-requests: enabled (1)\n"}, "", {"sets", "status"}, "SNMP set-requests: enabled (1)\n"},

    // ---- access ----
    {"AccessGetDefault", Registry::Untouched, {}, {"access", "get"}, 0, {"user access level: user (1)\n"}, ""},
    {"AccessGetFromTheStaticFile", Registry::Untouched, {kStaticPowerUser}, {"access", "get"}, 0,
     {"user access level: poweruser (3)\n"}, ""},
    {"AccessSetByName", Registry::Untouched, {kStaticPowerUser}, {"access", "set", "admin"}, 0,
     {"user access level: admin (7)\n"}, "", {"access", "get"}, "user access level: admin (7)\n"},
    {"AccessSetByNumber", Registry::Untouched, {}, {"access", "set", "3"}, 0, {"user access level: poweruser (3)\n"}, "",
     {"access", "get"}, "user access level: poweruser (3)\n"},
    {"AccessSetNameInAnyCase", Registry::Untouched, {kAccessAdmin}, {"access", "set", "USER"}, 0,
     {"user access level: user (1)\n"}, "", {"access", "get"}, "user access level: user (1)\n"},

    // ---- group ----
    {"GroupGetBaseLevel", Registry::Untouched, {}, {"group", "get", "3"}, 0, {"group 3 level: poweruser (3)\n"}, ""},
    {"GroupGetStoredLevel", Registry::Untouched, {kGroup3Admin}, {"group", "get", "3"}, 0,
     {"group 3 level: admin (7)\n"}, ""},
    {"GroupSetRaises", Registry::Untouched, {}, {"group", "set", "3", "admin"}, 0, {"group 3 level: admin (7)\n"}, "",
     {"group", "get", "3"}, "group 3 level: admin (7)\n"},
    {"GroupSetResetsToTheBaseLevel", Registry::Untouched, {kGroup3Admin}, {"group", "set", "3", "3"}, 0,
     {"group 3 level: poweruser (3)\n"}, "", {"group", "get", "3"}, "group 3 level: poweruser (3)\n"},
    {"GroupSetWithPermission", Registry::Untouched, {kGroup1MayBeSet}, {"group", "set", "1", "poweruser"}, 0,
     {"group 1 level: poweruser (3)\n"}, "", {"group", "get", "1"}, "group 1 level: poweruser (3)\n"},
    {"GroupSetWithoutPermission", Registry::Untouched, {}, {"group", "set", "1", "admin"}, 1, {},
     "zktirnctl: group set: ZKTIRN_STATUS_INVALID_PARAMETER (271): group 1's elevation permission does not allow",
     {"group", "get", "1"}, "group 1 level: user (1)\n"},
    {"GroupSetPermissionRevoked", Registry::Untouched, {kGroup3MayNotBeSet}, {"group", "set", "3", "admin"}, 1, {},
     "ZKTIRN_STATUS_INVALID_PARAMETER (271)", {"group", "get", "3"}, "group 3 level: poweruser (3)\n"},
    {"GroupSetBelowTheBaseLevel", Registry::Untouched, {}, {"group", "set", "7", "user"}, 1, {},
     "ZKTIRN_STATUS_INVALID_PARAMETER (271)"},

    // ---- a command that changed nothing says so; a change says nothing of the kind ----
    {"SnmpEnableRegistered", Registry::Named, {}, {"snmp", "enable"}, 0,
     {"SNMP agent: registered (1), already registered\n"}, ""},
    {"SnmpEnableNumbered", Registry::Numbered3And5, {}, {"snmp", "enable"}, 0,
     {"SNMP agent: registered (1), already registered\n"}, ""},
    {"SnmpDisableNone", Registry::Installed, {}, {"snmp", "disable"}, 0,
     {"SNMP agent: not registered (0), already not registered\n"}, ""},
    {"SnmpDisableOne", Registry::Named, {}, {"snmp", "disable"}, 0,
     {"SNMP agent: not registered (0), removed 1 registration\n"}, ""},
    {"SetsEnableEnabled", Registry::Untouched, {kSetsOn}, {"sets", "enable"}, 0,
     {"SNMP set-requests: enabled (1), already enabled\n"}, ""},
    // 5 reads as enabled, and is stored as 1: a change of the value.
    {"SetsEnableFive", Registry::Untouched, {kSetsFive}, {"sets", "enable"}, 0,
     {"SNMP set-requests: enabled (1)\n"}, ""},
    {"SetsDisableDisabled", Registry::Untouched, {kSetsOff}, {"sets", "disable", "--create"}, 0,
     {"SNMP set-requests: disabled (0), already disabled\n"}, ""},
    {"AccessSetUser", Registry::Untouched, {}, {"access", "set", "user"}, 0,
     {"user access level: user (1), unchanged\n"}, ""},
    // Now in the dynamic file too, and the level the same.
    {"AccessSetAsTheStaticFile", Registry::Untouched, {kStaticPowerUser}, {"access", "set", "poweruser"}, 0,
     {"user access level: poweruser (3), unchanged\n"}, ""},
    {"AccessSetAdmin", Registry::Untouched, {}, {"access", "set", "admin"}, 0,
     {"user access level: admin (7)\n"}, ""},
    {"GroupSetItsBase", Registry::Untouched, {}, {"group", "set", "3", "poweruser"}, 0,
     {"group 3 level: poweruser (3), unchanged\n"}, ""},
    {"GroupSetAsStored", Registry::Untouched, {kGroup3Admin}, {"group", "set", "3", "admin"}, 0,
     {"group 3 level: admin (7), unchanged\n"}, ""},

    // ---- usage: exit code 2, help on standard error, nothing called ----
    {"NoCommand", Registry::Untouched, {}, {}, 2, {}, "Usage: zktirnctl [OPTIONS] SUBCOMMAND"},
    {"UnknownCommand", Registry::Untouched, {}, {"frobnicate"}, 2, {}, "zktirnctl: unknown command 'frobnicate'"},
    {"UnknownSubcommand", Registry::Untouched, {}, {"snmp", "start"}, 2, {}, "zktirnctl: unknown command 'start'"},
    {"GroupCommandWithoutAction", Registry::Untouched, {}, {"group"}, 2, {}, "Usage: zktirnctl group [OPTIONS] SUBCOMMAND"},
    {"LevelOutOfRange", Registry::Untouched, {}, {"access", "set", "2"}, 2, {},
     "zktirnctl: LEVEL: must be user, poweruser, admin, 1, 3 or 7, not '2'"},
    {"LevelNameUnknown", Registry::Untouched, {}, {"group", "set", "3", "root"}, 2, {}, "not 'root'"},
    {"SlashWordIsNoOption", Registry::Untouched, {}, {"access", "set", "/help"}, 2, {}, "not '/help'"},
    {"GroupOutOfRange", Registry::Untouched, {}, {"group", "get", "2"}, 2, {}, "zktirnctl: GROUP: must be 1, 3 or 7"},
    {"NegativeGroup", Registry::Untouched, {}, {"group", "set", "-1", "admin"}, 2, {}, "Usage: zktirnctl group set"},
    {"MissingLevel", Registry::Untouched, {}, {"group", "set", "3"}, 2, {}, "LEVEL is required"},
    {"ExtraArgument", Registry::Untouched, {}, {"snmp", "status", "now"}, 2, {},
     "The following argument was not expected: now"},
    {"FlagOfAnotherCommand", Registry::Untouched, {}, {"sets", "status", "--create"}, 2, {},
     "The following argument was not expected: --create"},
    // Look-alikes that the ANSI code page would best-fit to a real word stay
    // themselves, are refused, and are echoed as they were typed.
    {"FullwidthLevel", Registry::Untouched, {}, {"access", "set", "ａｄｍｉｎ"}, 2, {},
     "zktirnctl: LEVEL: must be user, poweruser, admin, 1, 3 or 7, not 'ａｄｍｉｎ'"},
    {"FullwidthDigitGroup", Registry::Untouched, {}, {"group", "get", "３"}, 2, {}, "not '３'"},
    {"FullwidthCommand", Registry::Untouched, {}, {"ｓｔａｔｕｓ"}, 2, {}, "unknown command 'ｓｔａｔｕｓ'"},
    {"FullwidthDashesAreNoOption", Registry::Untouched, {}, {"status", "－－json"}, 2, {},
     "The following argument was not expected: －－json"},
    {"Help", Registry::Untouched, {}, {"--help"}, 0, {"Usage: zktirnctl [OPTIONS] SUBCOMMAND", "group"}, ""},
    {"HelpOfOneCommand", Registry::Untouched, {}, {"group", "set", "--help"}, 0,
     {"Usage: zktirnctl group set [OPTIONS] GROUP LEVEL"}, ""},
    {"Version", Registry::Untouched, {}, {"--version"}, 0, {ZKTIRN_VERSION_STRING "\n"}, ""},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing row would be shown as a dump of the struct's bytes instead of its
// name.
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

// Holds no state: the machine is seeded in the test body, because it depends on the row.
class ToolCommand : public ::testing::TestWithParam<ToolCase> {};

// Standard output and standard error are treated differently on purpose. Unlisted text on standard
// output passes, but when err is empty, anything at all on standard error fails the row. The
// checks are EXPECTs, so one run reports all the missing fragments together.
void ExpectPrinted(const ToolRun& run, const std::vector<std::string>& out, const std::string& err) {
    for (const auto& fragment : out) EXPECT_NE(run.out.find(fragment), std::string::npos) << "missing: " << fragment;
    if (err.empty()) {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_NE(run.err.find(err), std::string::npos) << "missing: " << err;
    }
}

// Seeds a machine, runs the row's command, then the optional second one. The machine lives until
// the end of the body, so the second command finds what the first one stored: GroupSetRaises sets
// group 3 to admin, and a separate process then has to read back admin (7).
TEST_P(ToolCommand, PrintsAndExits) {
    const ToolCase& c = GetParam();
    Machine machine(c.registry, c.ini);
    const ToolRun run = RunTool(c.args);
    // Attached to each failure reported from here to the end of the test, so a failing row shows
    // its command line and both streams without being run again by hand.
    SCOPED_TRACE(Describe(c.args) + "\nstdout:\n" + run.out + "stderr:\n" + run.err);
    EXPECT_EQ(run.exitCode, c.exitCode);
    ExpectPrinted(run, c.out, c.err);
    // A usage error prints nothing a script could take for a result.
    if (c.exitCode == 2) {
        EXPECT_EQ(run.out, "");
    }
    // Runs after failures too. GroupSetWithoutPermission expects exit code 1 from the first
    // command and then reads group 1, which must still be user (1): the refusal has to leave the
    // level alone, not just report an error.
    if (!c.then.empty()) {
        const ToolRun after = RunTool(c.then);
        // Adds to the outer trace instead of replacing it, so a failure in this block shows the
        // output of both commands.
        SCOPED_TRACE("then " + Describe(c.then) + "\nstdout:\n" + after.out + "stderr:\n" + after.err);
        EXPECT_EQ(after.exitCode, 0u);
        EXPECT_NE(after.out.find(c.thenOut), std::string::npos) << "missing: " << c.thenOut;
    }
}

// Makes one test of each row, named by the lambda rather than by its index, so a filter keeps
// picking the same case when rows are inserted. The prefix Table can be used again below because
// the fixture's name is part of the full test name.
INSTANTIATE_TEST_SUITE_P(Table, ToolCommand, ::testing::ValuesIn(kToolCases),
                         [](const ::testing::TestParamInfo<ToolCase>& row) { return std::string(row.param.name); });

// Runs eight refused command lines against one machine and compares its state before and after.
// The comparison comes once, after the loop, so it shows that something changed but not which
// command did it; the exit code is checked per command under its own trace.
TEST(ToolUsage, BadArgumentsChangeNothing) {
    // Seeded so that a command that slipped through would leave a mark: no agent is registered, so
    // snmp enable would add a registration, and set-requests are off, so sets enable would turn
    // them on.
    Machine machine(Registry::Installed, {kSetsOff, kGroup3Admin});
    // Read yields an optional. A file that can't be read gives the same fallback before and after,
    // so a file that is absent both times counts as unchanged.
    const std::string setsBefore = machine.ini().Read(zktest::kSetsFile).value_or("");
    const std::string groupsBefore = machine.ini().Read(zktest::kGroupDynamicFile).value_or("");
    const std::string listingBefore = machine.ini().Listing();
    // The mistakes differ in kind: a flag of another command, a surplus word, levels outside 1, 3
    // and 7, a flag with no action, and full-width look-alikes of a level, a group and a flag. The
    // last three would be valid commands if their characters were folded to ASCII on the way in.
    for (const Args& args : {Args{"snmp", "enable", "--create"}, Args{"sets", "enable", "1"},
                             Args{"group", "set", "3", "2"}, Args{"access", "set", "0"}, Args{"sets", "--create"},
                             Args{"access", "set", "ａｄｍｉｎ"}, Args{"group", "set", "３", "admin"},
                             Args{"sets", "enable", "－－create"}}) {
        SCOPED_TRACE(Describe(args));
        EXPECT_EQ(RunTool(args).exitCode, 2u);
    }
    // Installed starts with no registration, so the expected list is simply empty and no earlier
    // copy is needed.
    EXPECT_EQ(machine.registry()->Registrations(), std::vector<std::string>{});
    EXPECT_EQ(machine.ini().Read(zktest::kSetsFile).value_or(""), setsBefore);
    EXPECT_EQ(machine.ini().Read(zktest::kGroupDynamicFile).value_or(""), groupsBefore);
    EXPECT_EQ(machine.ini().Listing(), listingBefore);
}

// zksupt64.dll refuses a read-only file as it refuses a closed one; the
// help names the attribute, not an administrator, who would be refused too.
TEST(ToolFailure, ReadOnlyFileIsSaidToBeReadOnly) {
    Machine machine(Registry::Untouched, {kSetsOff});
    const std::string file = machine.ini().PathOf(zktest::kSetsFile);
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
    const ToolRun run = RunTool({"sets", "enable", "--json"});
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(run.exitCode, 1u);
    const Json json = Json::parse(run.out, nullptr, false);
    EXPECT_EQ(json.value("statusName", ""), "SM_STATUS_ACCESS_DENIED") << run.out;
    EXPECT_EQ(json.value("help", "").rfind("the INI file is read-only", 0), 0u) << run.out;
    EXPECT_NE(json.value("help", "").find("clear the file's read-only attribute"), std::string::npos) << run.out;
    EXPECT_EQ(json.value("help", "").find("administrator"), std::string::npos) << run.out;
}

// ---- a refusal says why and where, in words and in --json ----

// What stands in a write's way, planted before the run and taken away after
// it.
enum class Obstacle {
    None,
    ReadOnly,           // the file's read-only attribute
    HeldOpen,           // another process holds the file open, sharing nothing
    FolderAtItsName,    // a folder where the file should be
    HardLink,           // the file has a second name
    SymbolicLink,       // the file is a link to another
    PlantedLock,        // a folder stands at the name of the INI folder's write lock
    FolderNotToBeMade,  // the data root is a file, so no INI folder can be made below it
};

struct RefusalCase {
    const char* name;
    std::vector<IniFile> ini;
    Obstacle obstacle;
    const char* obstructed;  // the file the obstacle concerns
    Args args;               // without --json
    const char* document;    // on standard input; nullptr: none
    int32_t status;
    const char* refusal;                 // --json's refusal; nullptr: none
    std::optional<uint32_t> permission;  // the group whose permission is named
    std::vector<const char*> files;      // --json's files, in order
    const char* failedProperty;          // state set's; nullptr: a single command
    std::string words;                   // what standard error says, after the status
};

// The machine of one case, with its obstacle in place while it lives.
class ObstructedMachine {
public:
    explicit ObstructedMachine(const RefusalCase& c) : machine_(Registry::Untouched, c.ini), case_(c) {
        const IniSandbox& ini = machine_.ini();
        const std::string file = c.obstructed == nullptr ? "" : ini.PathOf(c.obstructed);
        switch (c.obstacle) {
            case Obstacle::None: break;
            case Obstacle::ReadOnly: EXPECT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY)); break;
            case Obstacle::HeldOpen:
                held_.reset(CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
                EXPECT_TRUE(held_);
                break;
            case Obstacle::FolderAtItsName: std::filesystem::create_directories(file); break;
            case Obstacle::HardLink:
                EXPECT_TRUE(CreateHardLinkA((ini.root() + "\\second.ini").c_str(), file.c_str(), nullptr));
                break;
            case Obstacle::SymbolicLink:
                EXPECT_TRUE(MoveFileA(file.c_str(), (ini.root() + "\\target.ini").c_str()));
                EXPECT_TRUE(zktest::PlantSymbolicLink(file, ini.root() + "\\target.ini"));
                break;
            case Obstacle::PlantedLock: std::filesystem::create_directories(ini.PathOf("~zk.lock")); break;
            case Obstacle::FolderNotToBeMade: std::ofstream(BlockedRoot()).put('\n'); break;
        }
    }
    ObstructedMachine(const ObstructedMachine&) = delete;
    ObstructedMachine& operator=(const ObstructedMachine&) = delete;
    ~ObstructedMachine() {
        if (case_.obstacle == Obstacle::ReadOnly)
            SetFileAttributesA(machine_.ini().PathOf(case_.obstructed).c_str(), FILE_ATTRIBUTE_NORMAL);
        // Deleting a link from Windows deletes what it leads to under Wine.
        if (case_.obstacle == Obstacle::SymbolicLink) zktest::RemoveEntryItself(machine_.ini().PathOf(case_.obstructed));
    }

    // The run, with the data root moved onto the blocking file where the
    // case asks for it.
    ToolRun Run(bool json) const {
        zktest::RunOptions options;
        if (case_.document != nullptr) options.input = case_.document;
        if (case_.obstacle == Obstacle::FolderNotToBeMade)
            options.environment.push_back({L"ZKSUPT_ROOT", zktest::Wide(BlockedRoot())});
        Args args = case_.args;
        if (json) args.push_back("--json");
        return RunTool(args, options);
    }

    // Where the tool must say the file is.
    std::string PathOf(const std::string& name) const {
        return case_.obstacle == Obstacle::FolderNotToBeMade ? BlockedRoot() + "\\ini\\" + name
                                                             : machine_.ini().PathOf(name);
    }

private:
    std::string BlockedRoot() const { return machine_.ini().root() + "\\blocker"; }

    Machine machine_;
    const RefusalCase& case_;
    zk::unique_hfile held_;
};

const std::string kBelowBase =
    ": a group's level can be raised above its base level or reset to it, never set lower: group ";
const std::string kNotPermitted =
    "'s elevation permission does not allow its level to be changed: to allow it, an administrator sets ";

const RefusalCase kRefusals[] = {
    // ---- a group's level: which rule, and what to do ----
    {"BelowTheBaseLevel", {}, Obstacle::None, nullptr, {"group", "set", "3", "user"}, nullptr, 271,
     "belowBaseLevel", std::nullopt, {}, nullptr,
     "user is below group 3's base level poweruser" + kBelowBase + "3 takes poweruser or admin"},
    {"BelowTheOnlyLevel", {}, Obstacle::None, nullptr, {"group", "set", "7", "poweruser"}, nullptr, 271,
     "belowBaseLevel", std::nullopt, {}, nullptr,
     "poweruser is below group 7's base level admin" + kBelowBase + "7 takes admin"},
    // Nothing in zksmst64.ini: group 1 may not be set.
    {"PermissionByDefault", {}, Obstacle::None, nullptr, {"group", "set", "1", "poweruser"}, nullptr, 271,
     "elevationNotPermitted", 1, {}, nullptr, "group 1" + kNotPermitted + "Hk3vRm8QzL=1 in section [SC] of zksmst64.ini ("},
    {"PermissionRevoked", {kGroup3MayNotBeSet}, Obstacle::None, nullptr, {"group", "set", "3", "admin"}, nullptr, 271,
     "elevationNotPermitted", 3, {}, nullptr, "group 3" + kNotPermitted + "Wc5nTq2XeJ=1 in section [SC] of zksmst64.ini ("},
    // Both rules refuse: named is the one no permission lifts.
    {"RevokedAndBelowTheBase", {kGroup3MayNotBeSet}, Obstacle::None, nullptr, {"group", "set", "3", "user"}, nullptr,
     271, "belowBaseLevel", std::nullopt, {}, nullptr, "user is below group 3's base level poweruser"},
    {"PermissionInADocument", {}, Obstacle::None, nullptr, {"state", "set", "-"}, R"({"groupLevels": {"1": "admin"}})",
     271, "elevationNotPermitted", 1, {}, "/groupLevels/1", "group 1" + kNotPermitted + "Hk3vRm8QzL=1 in section [SC]"},

    // ---- a refusal about a file: which, and where ----
    {"ReadOnly", {kSetsOn}, Obstacle::ReadOnly, zktest::kSetsFile, {"sets", "disable"}, nullptr, 285, nullptr,
     std::nullopt, {zktest::kSetsFile}, nullptr, "the INI file is read-only"},
    {"ReadOnlyInADocument", {kSetsOff}, Obstacle::ReadOnly, zktest::kSetsFile, {"state", "set", "-"},
     R"({"setRequests": "enabled"})", 285, nullptr, std::nullopt, {zktest::kSetsFile}, "/setRequests",
     "the INI file is read-only"},
    {"HeldByAnotherProcess", {kAccessAdmin}, Obstacle::HeldOpen, zktest::kAccessDynamicFile,
     {"access", "set", "user"}, nullptr, 283, nullptr, std::nullopt, {zktest::kAccessDynamicFile}, nullptr,
     "another program held"},
    {"FolderAtItsName", {}, Obstacle::FolderAtItsName, zktest::kAccessDynamicFile, {"access", "set", "admin"},
     nullptr, 286, nullptr, std::nullopt, {zktest::kAccessDynamicFile}, nullptr, "a folder stands where"},
    {"HardLink", {kGroup3Admin}, Obstacle::HardLink, zktest::kGroupDynamicFile, {"group", "set", "3", "poweruser"},
     nullptr, 282, nullptr, std::nullopt, {zktest::kGroupDynamicFile, zktest::kGroupStaticFile}, nullptr,
     "could not be read or replaced"},
    {"SymbolicLink", {kSetsOff}, Obstacle::SymbolicLink, zktest::kSetsFile, {"sets", "enable"}, nullptr, 282,
     nullptr, std::nullopt, {zktest::kSetsFile}, nullptr, "could not be read or replaced"},
    {"PlantedLock", {kSetsOff}, Obstacle::PlantedLock, nullptr, {"sets", "enable"}, nullptr, 282, nullptr,
     std::nullopt, {zktest::kSetsFile}, nullptr, "could not be read or replaced"},
    {"FolderNotToBeMade", {}, Obstacle::FolderNotToBeMade, nullptr, {"access", "set", "admin"}, nullptr, 7, nullptr,
     std::nullopt, {zktest::kAccessDynamicFile}, nullptr, "its folder could not be created"},
    // The permission is read before the level is written.
    {"PermissionFileIsAFolder", {}, Obstacle::FolderAtItsName, zktest::kGroupStaticFile, {"group", "set", "3", "admin"},
     nullptr, 286, nullptr, std::nullopt, {zktest::kGroupDynamicFile, zktest::kGroupStaticFile}, nullptr,
     "a folder stands where"},
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ToolRefusal : public ::testing::TestWithParam<RefusalCase> {};

// The file as every refusal names it in words: its name and its path.
std::string InWords(const ObstructedMachine& machine, const std::string& name) {
    return name + " (" + machine.PathOf(name) + ")";
}

TEST_P(ToolRefusal, SaysWhyAndWhere) {
    const RefusalCase& c = GetParam();
    const ObstructedMachine machine(c);

    const ToolRun json = machine.Run(true);
    SCOPED_TRACE(Describe(c.args) + "\nstdout:\n" + json.out + "stderr:\n" + json.err);
    EXPECT_EQ(json.exitCode, 1u);
    const Json result = Json::parse(json.out, nullptr, false);
    ASSERT_TRUE(result.is_object());
    EXPECT_EQ(result["status"], c.status);
    EXPECT_EQ(result.value("refusal", Json()), c.refusal != nullptr ? Json(c.refusal) : Json()) << "refusal";
    EXPECT_EQ(result.value("failedProperty", Json()), c.failedProperty != nullptr ? Json(c.failedProperty) : Json());
    if (c.permission) {
        const zktest::AgentGroup* group = zktest::FindAgentGroup(*c.permission);
        EXPECT_EQ(result["permission"],
                  Json({{"file", {{"name", zktest::kGroupStaticFile}, {"path", machine.PathOf(zktest::kGroupStaticFile)}}},
                        {"section", zktest::kPermissionSection},
                        {"key", group->permissionKey},
                        {"allowingValue", "1"}}));
    } else {
        EXPECT_FALSE(result.contains("permission"));
    }
    Json files = Json::array();
    for (const char* name : c.files) files.push_back({{"name", name}, {"path", machine.PathOf(name)}});
    EXPECT_EQ(result.value("files", Json::array()), files);

    const ToolRun text = machine.Run(false);
    SCOPED_TRACE("stderr in words:\n" + text.err);
    EXPECT_EQ(text.exitCode, 1u);
    EXPECT_NE(text.err.find(c.words), std::string::npos) << "missing: " << c.words;
    for (const char* name : c.files) EXPECT_NE(text.err.find(InWords(machine, name)), std::string::npos) << name;
    if (c.permission) {
        EXPECT_NE(text.err.find(InWords(machine, zktest::kGroupStaticFile)), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ToolRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& row) { return std::string(row.param.name); });

// --dsc belongs to the state commands: the top-level help names it once,
// and --json's line is not littered with it.
TEST(ToolUsage, HelpNamesDscOnceAndNoExclusions) {
    // No machine is seeded, as the help text doesn't depend on registry or INI contents.
    const ToolRun run = RunTool({"--help"});
    EXPECT_EQ(run.exitCode, 0u);
    const size_t dsc = run.out.find("--dsc (state get, test, set, export): ");
    EXPECT_NE(dsc, std::string::npos) << run.out;
    // The search resumes one character after the first hit, so it finds a further mention and not
    // the same one. If the first search failed, npos + 1 wraps to 0 and the whole text is
    // searched, which is well defined for an unsigned type.
    EXPECT_EQ(run.out.find("--dsc", dsc + 1), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Excludes"), std::string::npos) << run.out;
}

// ---- --json: one object that a script parses back ----

struct JsonCase {
    const char* name;
    Registry registry;
    std::vector<IniFile> ini;
    Args args;
    unsigned long exitCode;
    // JSON pointers and the values found there; a null value: the member is
    // absent or null.
    std::vector<std::pair<std::string, Json>> members;
};

// Status 301 is weighed by context. In StatusNotSetIsNoFailure the set-requests part carries 301
// and the state absent, yet the overall status is 0 and the exit code 0. In StatusWithAFailure the
// agent part carries 301, which becomes the overall status with exit code 1, while userAccess is
// still read and reported. Asked directly, as in SetsStatusAbsent, the missing setting is a
// failure with exit code 1. The null expected at /groups/3 in the Status row shows that the array
// ends after three groups.
const JsonCase kJsonCases[] = {
    {"SnmpStatus", Registry::Installed, {}, {"snmp", "status", "--json"}, 0,
     {{"/command", "snmp status"}, {"/status", 0}, {"/statusName", "ZKTIRN_STATUS_SUCCESS"}, {"/registered", false},
      {"/help", nullptr}, {"/changed", nullptr}}},
    {"SnmpStatusFails", Registry::NoService, {}, {"snmp", "status", "--json"}, 1,
     {{"/status", 300}, {"/statusName", "ZKTIRN_STATUS_SNMP_SERVICE_MISSING"},
      {"/help", "the SNMP service is not installed or this account may not change its keys: install the SNMP service, "
                "or run as an administrator"},
      {"/registered", nullptr}}},
    {"SnmpDisableCounts", Registry::Numbered3And5, {}, {"snmp", "disable", "--json"}, 0,
     {{"/command", "snmp disable"}, {"/status", 0}, {"/registered", false}, {"/removed", 2}, {"/changed", true}}},

    // "changed": whether a read before and a read after differ.
    {"SnmpEnableChanged", Registry::Installed, {}, {"snmp", "enable", "--json"}, 0, {{"/changed", true}}},
    {"SnmpEnableUnchanged", Registry::Numbered3And5, {}, {"snmp", "enable", "--json"}, 0, {{"/changed", false}}},
    {"SnmpDisableUnchanged", Registry::Installed, {}, {"snmp", "disable", "--json"}, 0, {{"/changed", false}}},
    {"SnmpEnableFailsUnchanged", Registry::NoService, {}, {"snmp", "enable", "--json"}, 1, {{"/changed", false}}},
    {"SetsCreateChanged", Registry::Untouched, {}, {"sets", "disable", "--create", "--json"}, 0, {{"/changed", true}}},
    {"SetsEnableUnchanged", Registry::Untouched, {kSetsOn}, {"sets", "enable", "--json"}, 0, {{"/changed", false}}},
    {"SetsEnableChanged", Registry::Untouched, {kSetsOff}, {"sets", "enable", "--json"}, 0, {{"/changed", true}}},
    {"SetsRefusedUnchanged", Registry::Untouched, {}, {"sets", "enable", "--json"}, 1, {{"/changed", false}}},
    {"AccessSetChanged", Registry::Untouched, {}, {"access", "set", "admin", "--json"}, 0, {{"/changed", true}}},
    // Stored in the dynamic file now, but the level read is the same.
    {"AccessSetUnchanged", Registry::Untouched, {}, {"access", "set", "user", "--json"}, 0, {{"/changed", false}}},
    {"GroupSetChanged", Registry::Untouched, {}, {"group", "set", "3", "admin", "--json"}, 0, {{"/changed", true}}},
    {"GroupSetUnchanged", Registry::Untouched, {kGroup3Admin}, {"group", "set", "3", "admin", "--json"}, 0,
     {{"/changed", false}}},
    {"JsonBeforeTheCommand", Registry::Untouched, {kAccessAdmin}, {"--json", "access", "get"}, 0,
     {{"/command", "access get"}, {"/status", 0}, {"/level", 7}, {"/levelName", "admin"}}},
    {"SetsStatus", Registry::Untouched, {kSetsOn}, {"sets", "status", "--json"}, 0,
     {{"/status", 0}, {"/state", "enabled"}, {"/value", 1}}},
    {"SetsStatusAbsent", Registry::Untouched, {}, {"sets", "status", "--json"}, 1,
     {{"/status", 301}, {"/statusName", "ZKTIRN_STATUS_NOT_PRESENT"}, {"/state", nullptr}}},
    // --absent-ok: no failure, and still told apart from a stored 0.
    {"SetsStatusAbsentOkSaysAbsent", Registry::Untouched, {}, {"sets", "status", "--absent-ok", "--json"}, 0,
     {{"/status", 0}, {"/state", "absent"}, {"/value", 0}}},
    {"SetsStatusAbsentOkStoredZero", Registry::Untouched, {kSetsOff}, {"sets", "status", "--absent-ok", "--json"}, 0,
     {{"/status", 0}, {"/state", "disabled"}, {"/value", 0}}},
    {"GroupSetRefused", Registry::Untouched, {}, {"group", "set", "1", "admin", "--json"}, 1,
     {{"/command", "group set"}, {"/group", 1}, {"/status", 271}, {"/statusName", "ZKTIRN_STATUS_INVALID_PARAMETER"},
      {"/level", nullptr}, {"/changed", false}}},
    {"GroupGet", Registry::Untouched, {kGroup3Admin}, {"group", "get", "3", "--json"}, 0,
     {{"/group", 3}, {"/level", 7}, {"/levelName", "admin"}}},
    {"Status", Registry::Named, {kSetsOff, kGroup3Admin}, {"status", "--json"}, 0,
     {{"/command", "status"},
      {"/status", 0},
      {"/snmp/status", 0},
      {"/snmp/registered", true},
      {"/setRequests/state", "disabled"},
      {"/setRequests/value", 0},
      {"/userAccess/level", 1},
      {"/userAccess/levelName", "user"},
      {"/groups/0/group", 1},
      {"/groups/0/level", 1},
      {"/groups/1/group", 3},
      {"/groups/1/level", 7},
      {"/groups/1/levelName", "admin"},
      {"/groups/2/group", 7},
      {"/groups/2/level", 7},
      {"/groups/3", nullptr}}},
    {"StatusNotSetIsNoFailure", Registry::Installed, {}, {"status", "--json"}, 0,
     {{"/status", 0}, {"/setRequests/status", 301}, {"/setRequests/state", "absent"}, {"/setRequests/help", nullptr}}},
    {"StatusWithAFailure", Registry::ServiceOnly, {}, {"status", "--json"}, 1,
     {{"/status", 301},
      {"/statusName", "ZKTIRN_STATUS_NOT_PRESENT"},
      {"/snmp/status", 301},
      {"/snmp/registered", nullptr},
      {"/userAccess/status", 0},
      {"/userAccess/level", 1}}},
};

void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.name; }

// A fixture is bound to one parameter type, so each kind of row needs its own.
class ToolJson : public ::testing::TestWithParam<JsonCase> {};

// Checks chosen members rather than the whole object, so a new member in the output breaks no row
// unless the row expects null at that place.
TEST_P(ToolJson, ParsesBack) {
    const JsonCase& c = GetParam();
    Machine machine(c.registry, c.ini);
    const ToolRun run = RunTool(c.args);
    SCOPED_TRACE(Describe(c.args) + "\nstdout:\n" + run.out + "stderr:\n" + run.err);
    EXPECT_EQ(run.exitCode, c.exitCode);
    // Holds for exit code 1 too: with --json the explanation belongs in the object's help member,
    // where the same failure without --json would print it on standard error.
    EXPECT_EQ(run.err, "");
    const Json json = Json::parse(run.out, nullptr, false);
    // Unparsable output arrives here as a discarded value, which is no object. Stopping matters
    // because the member lookups below need an object to work on.
    ASSERT_TRUE(json.is_object());
    EXPECT_TRUE(json["statusName"].is_string());
    for (const auto& [pointer, expected] : c.members) {
        // The pointer's parts are separated by slashes, and a number picks an array element:
        // /groups/1/levelName is the levelName of the second group.
        const Json::json_pointer at(pointer);
        if (expected.is_null()) {
            // value() gives the default, a null, when the path leads nowhere, including an array
            // index past the end, and gives the stored null when the member is there. One test
            // therefore covers both absent and null.
            EXPECT_TRUE(json.value(at, Json()).is_null()) << pointer << " is " << json.value(at, Json());
        } else {
            EXPECT_EQ(json.value(at, Json()), expected) << pointer;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ToolJson, ::testing::ValuesIn(kJsonCases),
                         [](const ::testing::TestParamInfo<JsonCase>& row) { return std::string(row.param.name); });

// ---- --json on every exit: the same head first, and nothing else ----

using OrderedJson = nlohmann::ordered_json;

// The order counts, as the list is compared as a sequence. A member added to or moved within the
// head has to be changed here too.
const std::vector<std::string> kHeadKeys{"command", "exitCode", "status", "statusName", "error", "help"};

// One JSON object and nothing else on standard output, nothing on standard
// error; the head's members first and in order; the exit code as the
// process's; a status exactly where an export returned one; an error and
// help exactly on failure.
void ExpectHead(const ToolRun& run, const Json& command, bool fromLibrary) {
    const OrderedJson json = OrderedJson::parse(run.out, nullptr, false);
    ASSERT_TRUE(json.is_object()) << "not one JSON object";
    EXPECT_EQ(run.err, "");
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    keys.resize(std::min(keys.size(), kHeadKeys.size()));
    EXPECT_EQ(keys, kHeadKeys);
    EXPECT_EQ(Json(json["command"]), command);
    EXPECT_EQ(json["exitCode"], run.exitCode);
    EXPECT_EQ(json["status"].is_number_integer(), fromLibrary);
    EXPECT_EQ(json["statusName"].is_string(), fromLibrary);
    // A test's drift is no failure: nothing went wrong, and nothing is to be done.
    const bool failed = run.exitCode != 0 && run.exitCode != 5;
    EXPECT_EQ(json["error"].is_string(), failed);
    EXPECT_EQ(json["help"].is_string(), failed);
}

// A row for the head of the JSON object. Unlike the other tables it seeds no INI files; the test
// passes an empty list.
struct ExitCase {
    const char* name;
    Registry registry;
    Args args;
    // An empty optional means that the row supplies no input, which is different from supplying an
    // empty text. The rows that pass - as the document put the document here.
    std::optional<std::string> input;  // on standard input
    unsigned long exitCode;
    // Kept as Json and not as a string so that a row can expect null. UnknownCommand, NoCommand,
    // Help and Version do, while BadLevel expects access set: the command was recognised before
    // its argument was refused.
    Json command;
    bool fromLibrary;
    std::vector<std::pair<std::string, Json>> members = {};  // as in kJsonCases
};

const ExitCase kExitCases[] = {
    {"Success", Registry::Installed, {"access", "get", "--json"}, {}, 0, "access get", true},
    {"FailingStatus", Registry::NoService, {"snmp", "enable", "--json"}, {}, 1, "snmp enable", true,
     {{"/error", "zktirn64.dll returned ZKTIRN_STATUS_SNMP_SERVICE_MISSING (300)"}}},
    {"OverviewWithAFailure", Registry::ServiceOnly, {"status", "--json"}, {}, 1, "status", true,
     {{"/status", 301}, {"/error", "SNMP agent: zktirn64.dll returned ZKTIRN_STATUS_NOT_PRESENT (301)"},
      {"/userAccess/level", 1}}},
    {"StateSet", Registry::Installed, {"state", "set", "-", "--json"}, R"({"userAccessLevel": "admin"})", 0,
     "state set", true},
    {"StateTestDrift", Registry::Installed, {"state", "test", "-", "--json"}, R"({"userAccessLevel": "admin"})", 5,
     "state test", true, {{"/status", 0}, {"/inDesiredState", false}, {"/changed", false}}},
    {"StateGetFails", Registry::NoService, {"state", "get", "--json"}, {}, 1, "state get", true},
    {"UnknownCommand", Registry::Untouched, {"frobnicate", "--json"}, {}, 2, nullptr, false,
     {{"/error", "unknown command 'frobnicate'"}}},
    {"NoCommand", Registry::Untouched, {"--json"}, {}, 2, nullptr, false},
    {"BadLevel", Registry::Untouched, {"--json", "access", "set", "9"}, {}, 2, "access set", false,
     {{"/error", "LEVEL: must be user, poweruser, admin, 1, 3 or 7, not '9'"}}},
    {"JsonAndDsc", Registry::Untouched, {"state", "get", "--json", "--dsc"}, {}, 2, "state get", false,
     {{"/error", "--dsc and --json exclude each other"}}},
    {"DocumentNotJson", Registry::Untouched, {"state", "test", "-", "--json"}, "{", 2, "state test", false},
    {"DocumentMissing", Registry::Untouched, {"state", "test", "no-such-document.json", "--json"}, {}, 2,
     "state test", false},
    {"DocumentProblems", Registry::Untouched, {"state", "set", "-", "--json"},
     R"({"groupLevels": {"3": "user"}, "x": 1})", 2, "state set", false,
     {{"/problems/0/pointer", "/groupLevels/3"}, {"/problems/1/pointer", "/x"}, {"/problems/2", nullptr}}},
    {"Help", Registry::Untouched, {"--help", "--json"}, {}, 0, nullptr, false},
    {"Version", Registry::Untouched, {"--json", "--version"}, {}, 0, nullptr, false,
     {{"/text", ZKTIRN_VERSION_STRING "\n"}}},
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ToolJsonOnEveryExit : public ::testing::TestWithParam<ExitCase> {};

// Runs the row once and looks at the output twice: ExpectHead checks what the exits have in
// common, and the loop checks what is particular to this row.
TEST_P(ToolJsonOnEveryExit, BeginsWithTheSameHead) {
    const ExitCase& c = GetParam();
    Machine machine(c.registry, {});
    zktest::RunOptions options;
    options.input = c.input;
    const ToolRun run = RunTool(c.args, options);
    SCOPED_TRACE(Describe(c.args) + "\nstdout:\n" + run.out + "stderr:\n" + run.err);
    EXPECT_EQ(run.exitCode, c.exitCode);
    ExpectHead(run, c.command, c.fromLibrary);
    // Parsed again with the plain type, because the expected members are of that type and their
    // order no longer matters.
    const Json json = Json::parse(run.out, nullptr, false);
    // Null needs no branch of its own here: a path that leads nowhere yields a null, and two nulls
    // compare equal.
    for (const auto& [pointer, expected] : c.members)
        EXPECT_EQ(json.value(Json::json_pointer(pointer), Json()), expected) << pointer;
}

INSTANTIATE_TEST_SUITE_P(Table, ToolJsonOnEveryExit, ::testing::ValuesIn(kExitCases),
                         [](const ::testing::TestParamInfo<ExitCase>& row) { return std::string(row.param.name); });

// ---- the tool without its library ----

// A folder of its own with a copy of the tool and, if given, a stand-in for
// zktirn64.dll.
class LoneTool {
public:
    // The folder lies beneath the sandbox's root, so folder_ can be computed only once ini_
    // exists. Members are initialised in the order of their declaration, which is why ini_ is
    // declared first.
    explicit LoneTool(const char* standIn) : folder_(std::filesystem::path(ini_.root()) / "lone") {
        std::vector<zktest::FileCopy> files{zktest::kToolCopy};
        // The copy takes the name the tool looks for, whatever file it was made from. With a null
        // pointer this is skipped and the folder gets no zktirn64.dll.
        if (standIn != nullptr) files.push_back({standIn, "zktirn64.dll"});
        zktest::FillFolder(folder_, files);
    }
    // Starts the copy in this folder by its full path. The output argument lets a test take
    // standard output away from the tool; by default it is captured.
    ToolRun Run(const Args& args, zktest::Output output = zktest::Output::Captured) const {
        return zktest::RunProgram(folder_ / "zktirnctl.exe", args, {{}, output});
    }

private:
    zktest::IniSandbox ini_;
    std::filesystem::path folder_;
};

// Runs one folder through several command lines to show which exit code wins: 3 when a command
// needs the library, 2 when the command line is wrong, 0 for help.
TEST(ToolWithoutLibrary, ReportsTheMissingDllWithExitCode3) {
    LoneTool tool(nullptr);
    ToolRun run = tool.Run({"sets", "status"});
    EXPECT_EQ(run.exitCode, 3u);
    // The fragment spans a line break, so it also pins that the advice follows directly on the
    // line with the cause.
    EXPECT_NE(run.err.find("zktirn64.dll: the file does not exist\nzktirnctl: reinstall zktirn, or put zktirn64.dll"),
              std::string::npos)
        << run.err;

    run = tool.Run({"sets", "status", "--json"});
    EXPECT_EQ(run.exitCode, 3u);
    const Json json = Json::parse(run.out, nullptr, false);
    EXPECT_EQ(json.value("command", ""), "sets status");
    // The missing member names what could not be found: a file here, an exported function in the
    // next test.
    EXPECT_EQ(json.value("missing", ""), "zktirn64.dll") << run.out;
    // No export was ever called, so the head must carry a null status even though the command
    // itself was recognised.
    ExpectHead(run, "sets status", false);

    // The failure's own code is kept when its JSON cannot be written either.
    run = tool.Run({"sets", "status", "--json"}, zktest::Output::Closed);
    // A tool that reported the failed write through its exit code would hide the first cause; the
    // write error shows up on standard error instead.
    EXPECT_EQ(run.exitCode, 3u);
    EXPECT_NE(run.err.find("zktirnctl: cannot write standard output: "), std::string::npos) << run.err;

    // Parsing comes first: a bad command line is a usage error even here.
    EXPECT_EQ(tool.Run({"access", "set", "9"}).exitCode, 2u);
    EXPECT_EQ(tool.Run({"--help"}).exitCode, 0u);
}

TEST(ToolWithoutLibrary, NamesAMissingExport) {
    // zksupt64.dll loads, but exports none of the functions.
    LoneTool tool("zksupt64.dll");
    // The command only reads the access level, yet the export reported as missing is
    // TIRNDisableSNMP. Both checks therefore depend on which missing export the tool names first,
    // and have to follow if that changes.
    const ToolRun run = tool.Run({"access", "get"});
    EXPECT_EQ(run.exitCode, 3u);
    EXPECT_NE(run.err.find("zktirn64.dll does not export TIRNDisableSNMP"), std::string::npos) << run.err;

    const ToolRun json = tool.Run({"access", "get", "--json"});
    EXPECT_EQ(json.exitCode, 3u);
    ExpectHead(json, "access get", false);
    EXPECT_EQ(Json::parse(json.out, nullptr, false).value("missing", ""), "TIRNDisableSNMP") << json.out;
}

}  // namespace
