// zktirnctl state run as a shell runs it, against the real DLLs, the test
// prefix's registry and real INI files: what the commands report, what set
// changes, that --what-if and a rolled-back set leave everything as it was.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "child_process.h"
#include "seeded_machine.h"
#include "tool_runner.h"

namespace {

using zktest::Describe;
using zktest::Machine;
using zktest::Registry;
using zktest::RunTool;
using zktest::ToolRun;
using Args = std::vector<std::string>;
using Json = nlohmann::json;

// Against a fresh machine (nothing registered, no INI file) this changes
// every property it names.
constexpr char kDesired[] =
    R"({"snmpRegistered": true, "setRequests": "enabled", "userAccessLevel": "poweruser",
        "groupLevels": {"3": "admin", "7": "admin"}})";

// Everything a command could change: the registry's keys of the SNMP
// service and the agent, and every INI file with its bytes.
std::string Snapshot(const Machine& machine) {
    // The listing makes a stray new file show up even when its name is not in kAgentFiles, whose
    // contents are added below.
    std::string all = machine.registry()->Dump() + machine.ini().Listing();
    // A file without a value to read is recorded as "(none)", so creating an empty file still
    // alters the snapshot.
    for (const char* name : zktest::kAgentFiles)
        all += std::string(name) + ":" + machine.ini().Read(name).value_or("(none)") + "\n";
    return all;
}

// Parsing runs with exceptions off: text that is not JSON gives a discarded value, which is not an
// object, so the check fails and prints both streams instead of the test ending in a parse
// exception.
Json JsonOf(const ToolRun& run) {
    const Json json = Json::parse(run.out, nullptr, false);
    EXPECT_TRUE(json.is_object()) << run.out << run.err;
    return json;
}

TEST(StateCommands, GetReportsEveryPropertyAndExportWhatSetTakesBack) {
    // Only group 3 and the access level are seeded. The set-requests setting therefore reads
    // "absent", while groups 1 and 7 still report the levels "user" and "admin".
    Machine machine(Registry::Numbered3And5, {zktest::kGroup3Admin, zktest::kStaticPowerUser});
    ToolRun run = RunTool({"state", "get", "--json"});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(JsonOf(run)["state"], Json::parse(R"({"snmpRegistered": true, "setRequests": "absent",
        "userAccessLevel": "poweruser", "groupLevels": {"1": "user", "3": "admin", "7": "admin"}})"));

    run = RunTool({"state", "get"});
    // The text is compared byte for byte, padding included. Values start three spaces after the
    // longest path: /userAccessLevel has 16 characters, so the column begins at 19 and
    // /setRequests, with 12, gets seven spaces.
    EXPECT_EQ(run.out,
              "/snmpRegistered    true\n/setRequests       absent\n/userAccessLevel   poweruser\n"
              "/groupLevels/1     user\n/groupLevels/3     admin\n/groupLevels/7     admin\n");

    // set cannot ask for an absent setting: export leaves it out.
    run = RunTool({"state", "export"});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(Json::parse(run.out), Json::parse(R"({"snmpRegistered": true, "userAccessLevel": "poweruser",
        "groupLevels": {"1": "user", "3": "admin", "7": "admin"}})"));
    const std::string before = Snapshot(machine);
    // The exported text is fed back unedited, which proves that set accepts export's format and
    // finds no difference in it.
    run = RunTool({"state", "set", "-"}, run.out);
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.out, "state set: in the desired state, nothing changed\n");
    EXPECT_EQ(Snapshot(machine), before);
}

TEST(StateCommands, TestSaysWhichPropertiesDiffer) {
    Machine machine(Registry::Named, {zktest::kSetsOn});
    ToolRun run = RunTool({"state", "test", "-", "--json"}, kDesired);
    EXPECT_EQ(run.exitCode, 5u) << run.err;
    const Json json = JsonOf(run);
    EXPECT_EQ(json["inDesiredState"], false);
    EXPECT_EQ(json["changed"], false);
    const std::string permissionFile = machine.ini().PathOf(zktest::kGroupStaticFile);
    Json changes = Json::parse(R"([
        {"property": "/groupLevels/3", "before": "poweruser", "after": "admin", "dependsOnPermission": true,
         "permission": {"file": {"name": "zksmst64.ini"}, "section": "SC", "key": "Wc5nTq2XeJ", "allowingValue": "1"}},
        {"property": "/userAccessLevel", "before": "user", "after": "poweruser", "dependsOnPermission": false}])");
    changes[0]["permission"]["file"]["path"] = permissionFile;
    EXPECT_EQ(json["changes"], changes);
    // The whole state, as get reports it.
    EXPECT_EQ(json["state"], Json::parse(R"({"snmpRegistered": true, "setRequests": "enabled",
        "userAccessLevel": "user", "groupLevels": {"1": "user", "3": "poweruser", "7": "admin"}})"));

    run = RunTool({"state", "test", "-"}, kDesired);
    EXPECT_EQ(run.out,
              "state test: not in the desired state: 2 properties differ, state set would change\n"
              "  /groupLevels/3     poweruser -> admin   only where group 3's elevation permission allows it, which "
              "no export reports: allowed by Wc5nTq2XeJ=1 in section [SC] of zksmst64.ini (" +
                  permissionFile +
                  ")\n"
                  "  /userAccessLevel   user -> poweruser\n");

    run = RunTool({"state", "test", "-"}, R"({"userAccessLevel": "admin"})");
    EXPECT_EQ(run.out,
              "state test: not in the desired state: 1 property differs, state set would change\n"
              "  /userAccessLevel   user -> admin\n");
}

TEST(StateCommands, SetChangesWhatDiffersAndASecondRunNothing) {
    Machine machine(Registry::Installed, {});
    ToolRun run = RunTool({"state", "set", "-", "--json"}, kDesired);
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    Json json = JsonOf(run);
    EXPECT_EQ(json["changed"], true);
    EXPECT_EQ(json["whatIf"], false);
    EXPECT_EQ(json["changes"].size(), 4u) << run.out;
    EXPECT_EQ(json["state"], Json::parse(R"({"snmpRegistered": true, "setRequests": "enabled",
        "userAccessLevel": "poweruser", "groupLevels": {"1": "user", "3": "admin", "7": "admin"}})"));
    EXPECT_EQ(machine.registry()->Registrations(), std::vector<std::string>{"SysMgmtMirelstack"});

    run = RunTool({"state", "test", "-", "--json"}, kDesired);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(JsonOf(run)["inDesiredState"], true) << run.out;

    const std::string after = Snapshot(machine);
    run = RunTool({"state", "set", "-", "--json"}, kDesired);
    json = JsonOf(run);
    EXPECT_EQ(json["changed"], false);
    EXPECT_EQ(json["changes"], Json::array());
    EXPECT_EQ(Snapshot(machine), after) << "a run with nothing to change wrote something";
}

TEST(StateCommands, RegistrationFalseRemovesEveryRegistration) {
    Machine machine(Registry::NamedAnd3And5, {});
    const ToolRun run = RunTool({"state", "set", "-"}, R"({"snmpRegistered": false})");
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    // The count is of properties, not registry values: however many registrations are removed, the
    // report shows one change from true to false.
    EXPECT_EQ(run.out, "state set: changed 1 property\n  /snmpRegistered   true -> false\n");
    EXPECT_EQ(machine.registry()->Registrations(), std::vector<std::string>{});
}

TEST(StateCommands, WhatIfLeavesRegistryAndFilesByteIdentical) {
    Machine machine(Registry::Numbered3And5, {zktest::kSetsOff, zktest::kGroup3Admin});
    const std::string before = Snapshot(machine);
    const std::string desired =
        R"({"snmpRegistered": false, "setRequests": "enabled", "userAccessLevel": "admin", "groupLevels": {"3": "poweruser"}})";
    ToolRun run = RunTool({"state", "set", "-", "--what-if", "--json"}, desired);
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    const Json json = JsonOf(run);
    EXPECT_EQ(json["whatIf"], true);
    EXPECT_EQ(json["changed"], true);
    EXPECT_EQ(json["changes"].size(), 4u) << run.out;
    EXPECT_EQ(Snapshot(machine), before);

    run = RunTool({"state", "set", "-", "--what-if"}, desired);
    EXPECT_EQ(run.out.rfind("state set: not in the desired state: 4 properties differ, state set would change "
                            "(--what-if: changed nothing)\n",
                            0),
              0u)
        << run.out;
    EXPECT_EQ(Snapshot(machine), before);
}

// zksupt64.dll refuses to write a read-only file: the set-requests setter
// fails after the group and the access level were changed, and both go back.
TEST(StateCommands, ReadOnlyDynamicFileRollsBackTheSettersBefore) {
    Machine machine(Registry::Installed, {zktest::kSetsOff});
    ASSERT_TRUE(SetFileAttributesA(machine.ini().PathOf(zktest::kSetsFile).c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string registryBefore = machine.registry()->Dump();
    const Json stateBefore = JsonOf(RunTool({"state", "get", "--json"}))["state"];

    const ToolRun run = RunTool({"state", "set", "-", "--json"}, kDesired);
    EXPECT_EQ(run.exitCode, 1u);
    const Json json = JsonOf(run);
    EXPECT_EQ(json["failedProperty"], "/setRequests");
    EXPECT_EQ(json["statusName"], "SM_STATUS_ACCESS_DENIED");
    EXPECT_EQ(json["rolledBack"], Json::parse(R"([
        {"property": "/userAccessLevel", "before": "poweruser", "after": "user"},
        {"property": "/groupLevels/3", "before": "admin", "after": "poweruser"}])"));
    EXPECT_EQ(json["rollbackFailed"], Json::array());
    EXPECT_EQ(json["changed"], false);
    EXPECT_EQ(JsonOf(RunTool({"state", "get", "--json"}))["state"], stateBefore);
    // The registration comes after the failing setter: never touched.
    EXPECT_EQ(machine.registry()->Dump(), registryBefore);
    EXPECT_EQ(machine.ini().Read(zktest::kSetsFile), zktest::kSetsOff.Bytes());
    SetFileAttributesA(machine.ini().PathOf(zktest::kSetsFile).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Without the SNMP service get still reports every INI setting, as status
// does, and names the property it could not read.
TEST(StateCommands, GetWithoutSnmpServiceReportsTheRest) {
    Machine machine(Registry::NoService, {zktest::kSetsOff, zktest::kGroup3Admin});
    ToolRun run = RunTool({"state", "get", "--json"});
    EXPECT_EQ(run.exitCode, 1u);
    const Json json = JsonOf(run);
    EXPECT_EQ(json["failedProperty"], "/snmpRegistered");
    EXPECT_EQ(json["status"], 300);
    EXPECT_EQ(json["statusName"], "ZKTIRN_STATUS_SNMP_SERVICE_MISSING");
    EXPECT_NE(json.value("help", "").find("install the SNMP service"), std::string::npos) << run.out;
    // The unreadable property is left out of the state altogether rather than shown as null or
    // false.
    EXPECT_EQ(json["state"], Json::parse(R"({"setRequests": "disabled", "userAccessLevel": "user",
        "groupLevels": {"1": "user", "3": "admin", "7": "admin"}})"));

    run = RunTool({"state", "get"});
    EXPECT_EQ(run.exitCode, 1u);
    // Readable settings go to standard output and the failure to standard error, so the partial
    // list stays usable despite exit code 1.
    EXPECT_EQ(run.out,
              "/setRequests       disabled\n/userAccessLevel   user\n"
              "/groupLevels/1     user\n/groupLevels/3     admin\n/groupLevels/7     admin\n");
    EXPECT_EQ(run.err.rfind("zktirnctl: state get: /snmpRegistered: ZKTIRN_STATUS_SNMP_SERVICE_MISSING (300): ", 0), 0u)
        << run.err;
}

// The registration is read before anything is set, so a machine without the
// SNMP service fails before any setter is called.
TEST(StateCommands, MissingSnmpServiceFailsBeforeAnySetter) {
    Machine machine(Registry::NoService, {});
    const std::string before = Snapshot(machine);
    const ToolRun run = RunTool({"state", "set", "-"}, kDesired);
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("zktirnctl: state set: /snmpRegistered: ZKTIRN_STATUS_SNMP_SERVICE_MISSING (300): ", 0), 0u)
        << run.err;
    EXPECT_EQ(Snapshot(machine), before);

    // A document that leaves the registration alone still works there, and
    // its state leaves out only what could not be read.
    const ToolRun sets = RunTool({"state", "set", "-"}, R"({"setRequests": "disabled"})");
    EXPECT_EQ(sets.exitCode, 0u) << sets.err;
    // "absent" and "disabled" count as different, so asking for "disabled" writes the setting
    // although none was stored.
    EXPECT_EQ(sets.out, "state set: changed 1 property\n  /setRequests   absent -> disabled\n");
    const ToolRun test = RunTool({"state", "test", "-", "--json"}, R"({"setRequests": "disabled"})");
    // Unlike get, which exits with 1 on such a machine, test succeeds because its document does
    // not ask for the registration.
    EXPECT_EQ(test.exitCode, 0u) << test.err;
    EXPECT_EQ(JsonOf(test)["state"], Json::parse(R"({"setRequests": "disabled", "userAccessLevel": "user",
        "groupLevels": {"1": "user", "3": "poweruser", "7": "admin"}})"));
}

// ---- what a script reads: the exit code ----

// A run as a script makes it, by cmd: "zktirnctl state test DOC && echo
// compliant" must say compliant exactly where the machine is in the desired
// state. Wine 8.0's cmd runs what follows && (and ||) whatever the exit code,
// so the line here asks errorlevel, as a batch file does.
struct ScriptCase {
    const char* name;
    Registry registry;
    std::vector<zktest::IniFile> ini;
    Args args;  // DOC stands for the document's path
    const char* document;
    unsigned long exitCode;
};

const ScriptCase kScripts[] = {
    {"InTheDesiredState", Registry::Installed, {}, {"state", "test", "DOC"}, R"({"userAccessLevel": "user"})", 0},
    {"InTheDesiredStateSet", Registry::Installed, {zktest::kAccessAdmin}, {"state", "test", "DOC"},
     R"({"userAccessLevel": "admin", "snmpRegistered": false})", 0},
    {"Drift", Registry::Installed, {}, {"state", "test", "DOC"}, R"({"userAccessLevel": "admin"})", 5},
    {"DriftWithJson", Registry::Installed, {}, {"state", "test", "DOC", "--json"}, R"({"userAccessLevel": "admin"})",
     5},
    // A change that the group's permission may refuse is a drift all the same.
    {"DriftOfAGroup", Registry::Installed, {}, {"state", "test", "DOC"}, R"({"groupLevels": {"1": "poweruser"}})", 5},
    // DSC reads _inDesiredState, and any other exit code as a failure.
    {"DriftForDsc", Registry::Installed, {}, {"state", "test", "DOC", "--dsc"}, R"({"userAccessLevel": "admin"})", 0},
    {"CannotTell", Registry::NoService, {}, {"state", "test", "DOC"}, R"({"snmpRegistered": true})", 1},
    {"NotADocument", Registry::Untouched, {}, {"state", "test", "DOC"}, R"({"userAccessLevel": "root"})", 2},
    // A set, and its check, carry out what they were asked: no drift.
    {"WhatIf", Registry::Installed, {}, {"state", "set", "DOC", "--what-if"}, R"({"userAccessLevel": "admin"})", 0},
    {"Set", Registry::Installed, {}, {"state", "set", "DOC"}, R"({"userAccessLevel": "admin"})", 0},
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class StateForScripts : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(StateForScripts, ExitCodeSaysCompliantOnlyInTheDesiredState) {
    const ScriptCase& c = GetParam();
    Machine machine(c.registry, c.ini);
    machine.ini().Write("desired.json", c.document);
    Args args = c.args;
    std::replace(args.begin(), args.end(), std::string("DOC"), machine.ini().PathOf("desired.json"));

    const ToolRun run = RunTool(args);
    SCOPED_TRACE(Describe(args) + "\nstdout:\n" + run.out + "stderr:\n" + run.err);
    EXPECT_EQ(run.exitCode, c.exitCode);
    if (c.args.back() == "--json") {
        EXPECT_EQ(JsonOf(run)["exitCode"], c.exitCode);
    }

    // The tool is found by name in cmd's current folder; the paths hold no
    // space, so the line needs no quotes of its own.
    if (c.args.front() != "state" || c.args[1] != "test") return;
    std::string line = "zktirnctl.exe";
    for (const std::string& arg : args) line += " " + arg;
    zktest::RunOptions options;
    options.folder = zktest::BesideThisProgram(L"zktirnctl.exe").parent_path();
    const ToolRun script = zktest::RunProgram(zktest::SystemProgram(L"cmd.exe"),
                                              {"/c", line + " >nul 2>nul & if not errorlevel 1 echo compliant"}, options);
    EXPECT_EQ(script.out, c.exitCode == 0 ? "compliant\n" : "") << line;
    EXPECT_EQ(script.exitCode, c.exitCode) << line;
}

INSTANTIATE_TEST_SUITE_P(Table, StateForScripts, ::testing::ValuesIn(kScripts),
                         [](const ::testing::TestParamInfo<ScriptCase>& row) { return std::string(row.param.name); });

TEST(StateCommands, DocumentFromAFileAndProblemsOnStandardError) {
    Machine machine(Registry::Untouched, {});
    // The machine's INI folder merely serves as a place for the document, whose full path then has
    // to appear in the message.
    machine.ini().Write("desired.json", R"({"groupLevels": {"3": "user"}})");
    const std::string path = machine.ini().PathOf("desired.json");
    const ToolRun run = RunTool({"state", "test", path});
    // The level is refused while the document is checked: group 3 starts at "poweruser", so "user"
    // is below what it can take. This gives 2, not the 1 of a failed property.
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "zktirnctl: state test: " + path +
                           ": /groupLevels/3: \"user\" is below the group's base level \"poweruser\": it can be "
                           "\"poweruser\", \"admin\"\n");
}

}  // namespace
