// zktirnctl state in this process, beside the recording double: a document
// that cannot be used calls nothing; --what-if calls no setter; and a setter
// that fails at any position sets the properties changed before it back, in
// reverse order, with the values they had.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <string>
#include <vector>

#include "ini_layout.h"
#include "ini_sandbox.h"
#include "registry_sandbox.h"
#include "snmp_layout.h"
#include "tool_in_process.h"
#include "tool_runner.h"
#include "zksupt.h"
#include "zk/handles.h"
#include "zksupt_double.h"
#include "zktirn.h"

namespace {

using zktest::Describe;
using zktest::InProcessRun;
using zktest::RunInProcess;
using Args = std::vector<std::string>;
using Json = nlohmann::json;

// The double's reads answer "nothing stored": every group is at its base
// level, the access level is user, set-requests are absent, and the group 3
// and 7 permissions take their default, granted (group 1's, refused).
// Against that, the second document changes four properties and leaves
// group 7 alone.
constexpr char kNothingStored[] =
    R"({"snmpRegistered": false, "setRequests": "absent", "userAccessLevel": "user",
        "groupLevels": {"1": "user", "3": "poweruser", "7": "admin"}})";
constexpr char kChangesFour[] =
    R"({"snmpRegistered": true, "setRequests": "enabled", "userAccessLevel": "admin",
        "groupLevels": {"3": "admin", "7": "admin"}})";

class StateContract : public zktest::ToolRegistrationContract {
protected:
    // The document in a file of its own; returns its path.
    std::string Document(const std::string& text) {
        docs_.Write("doc.json", text);
        return docs_.PathOf("doc.json");
    }

    // Every write the double saw, as "key=value", "key=<16-bit number>" or
    // "key removed".
    static std::vector<std::string> Writes() {
        std::vector<std::string> writes;
        for (int32_t i = 0; i < ZKDoubleCallCount(); ++i) {
            ZKDoubleCall c;
            if (!ZKDoubleGetCall(i, &c) || c.function != ZKD_WRITE_VALUE) continue;
            std::string value;
            if (c.valueType == SM_INI_TYPE_BOOL16)
                value = "=" + std::to_string(c.valueBytes[0] | c.valueBytes[1] << 8);
            else if (c.value == nullptr)
                value = " removed";
            else
                value = "=" + std::string(reinterpret_cast<const char*>(c.valueBytes));
            writes.push_back(c.key + value);
        }
        return writes;
    }

    static std::vector<std::string> Pointers(const Json& list) {
        std::vector<std::string> pointers;
        for (const auto& entry : list) pointers.push_back(entry.value("property", ""));
        return pointers;
    }

    zktest::IniSandbox docs_;
};

// ---- a document that cannot be used ----

struct BadDocument {
    const char* name;
    std::string text;
    // What standard error must say, after "zktirnctl: state ...: <path>: ".
    std::vector<std::string> problems;
};

const BadDocument kBadDocuments[] = {
    {"NotJson", R"({"snmpRegistered": tru})", {"not JSON: parse error at line 1, column 23: syntax error while parsing value"}},
    {"Empty", "", {"not JSON: "}},
    {"TrailingText", R"({} {})", {"not JSON: "}},
    {"NotAnObject", R"(["snmpRegistered"])", {"the document must be a JSON object, not array"}},
    {"UnknownProperty", R"({"snmpregistered": true})",
     {"/snmpregistered: unknown property: the document has \"snmpRegistered\", \"setRequests\""}},
    {"PointerEscapes", R"({"a/b~c": 1})", {"/a~1b~0c: unknown property"}},
    {"RegisteredNotBoolean", R"({"snmpRegistered": "true"})", {"/snmpRegistered: must be true or false, not \"true\""}},
    {"SetRequestsNotAWord", R"({"setRequests": 1})", {"/setRequests: must be \"enabled\" or \"disabled\", not 1"}},
    {"SetRequestsAbsent", R"({"setRequests": "absent"})",
     {"/setRequests: \"absent\" is only reported: the setting cannot be removed"}},
    {"UnknownLevel", R"({"userAccessLevel": "root"})",
     {"/userAccessLevel: must be \"user\", \"poweruser\", \"admin\", not \"root\""}},
    {"LevelAsNumber", R"({"userAccessLevel": 7})", {"/userAccessLevel: must be"}},
    {"LevelInOtherCase", R"({"userAccessLevel": "Admin"})", {"/userAccessLevel: must be"}},
    {"GroupsNotAnObject", R"({"groupLevels": ["3"]})", {"/groupLevels: must be an object of group levels"}},
    {"UnknownGroup", R"({"groupLevels": {"2": "admin"}})", {"/groupLevels/2: unknown group: the groups are \"1\", \"3\", \"7\""}},
    {"GroupBelowItsBase", R"({"groupLevels": {"3": "user"}})",
     {"/groupLevels/3: \"user\" is below the group's base level \"poweruser\": it can be \"poweruser\", \"admin\""}},
    {"Group7BelowItsBase", R"({"groupLevels": {"7": "poweruser"}})", {"/groupLevels/7: \"poweruser\" is below"}},
    {"DuplicateKey", R"({"setRequests": "enabled", "setRequests": "enabled"})",
     {"/setRequests: the key \"setRequests\" appears more than once"}},
    {"DuplicateGroup", R"({"groupLevels": {"3": "admin", "7": "admin", "3": "poweruser"}})",
     {"/groupLevels/3: the key \"3\" appears more than once"}},
    {"DuplicateInsideAnArray", R"({"x": [0, {"a": 1, "a": 2}]})",
     {"/x/1/a: the key \"a\" appears more than once", "/x: unknown property"}},
    // DSC's own members are taken, but only with values DSC gives them.
    {"DscMembersWithOtherValues", R"({"_inDesiredState": "yes", "_rebootRequested": 0, "_metadata": []})",
     {"/_inDesiredState: must be true, false or null, not \"yes\"", "/_rebootRequested: must be true, false or null",
      "/_metadata: must be an object, not []"}},
    {"EveryProblemNamed", R"({"snmpRegistered": 1, "groupLevels": {"1": "root", "9": "user"}})",
     {"/snmpRegistered: must be", "/groupLevels/1: must be", "/groupLevels/9: unknown group"}},
};

TEST_F(StateContract, UnusableDocumentIsExitCode2AndCallsNothing) {
    for (const auto& c : kBadDocuments) {
        const std::string path = Document(c.text);
        for (const char* command : {"get", "test", "set"}) {
            const Args args{"state", command, path};
            SCOPED_TRACE(std::string(c.name) + ": " + Describe(args));
            if (std::string(command) == "get" && c.text.empty()) continue;  // get takes an empty input for none
            ZKDoubleReset();
            const int before = loads_.count();
            const InProcessRun run = RunInProcess(args);
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_EQ(run.out, "");
            for (const auto& problem : c.problems)
                EXPECT_NE(run.err.find("zktirnctl: state " + std::string(command) + ": " + path + ": " + problem),
                          std::string::npos)
                    << run.err;
            EXPECT_EQ(loads_.count(), before) << "zktirn64.dll was loaded";
            EXPECT_EQ(ZKDoubleCallCount(), 0);
        }
    }
}

TEST_F(StateContract, UnreadableDocumentIsExitCode2AndCallsNothing) {
    const std::string tooLarge = "{\"snmpRegistered\": true" + std::string(1 << 20, ' ') + "}";
    const struct {
        std::string path;
        const char* says;
    } cases[] = {
        {docs_.PathOf("missing.json"), "cannot open it: error 2"},
        {docs_.root(), "cannot open it: error"},
        {Document(tooLarge), "it is larger than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ZKDoubleReset();
        const InProcessRun run = RunInProcess({"state", "set", c.path});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("zktirnctl: state set: " + c.path + ": " + c.says), std::string::npos) << run.err;
        EXPECT_EQ(ZKDoubleCallCount(), 0);
    }
}

// The process's standard input handle, replaced while it lives.
class StandardInput {
public:
    explicit StandardInput(HANDLE input) : saved_(GetStdHandle(STD_INPUT_HANDLE)) {
        SetStdHandle(STD_INPUT_HANDLE, input);
    }
    StandardInput(const StandardInput&) = delete;
    StandardInput& operator=(const StandardInput&) = delete;
    ~StandardInput() { SetStdHandle(STD_INPUT_HANDLE, saved_); }

private:
    HANDLE saved_;
};

// get and export take no document, so a standard input that is not there
// stops neither of them; test and set cannot go on without theirs.
TEST_F(StateContract, GetAndExportNeedNoStandardInput) {
    const std::string path = Document("{}");
    // Every read refused, as Wine refuses them when the shell closed the
    // descriptor ("<&-").
    const zk::unique_hfile writeOnly(CreateFileW(zktest::Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(writeOnly);
    const struct {
        const char* name;
        HANDLE input;
        const char* says;  // to test, which needs a document
    } inputs[] = {{"NoHandle", nullptr, "it is not open"}, {"ReadsRefused", writeOnly.get(), "cannot read it: error 5"}};
    for (const auto& input : inputs) {
        const StandardInput replaced(input.input);
        for (const char* command : {"get", "export"}) {
            SCOPED_TRACE(std::string(input.name) + ": " + command);
            const InProcessRun run = RunInProcess({"state", command, "-", "--json"});
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_TRUE(Json::parse(run.out).contains("state")) << run.out;
        }
        SCOPED_TRACE(std::string(input.name) + ": test");
        ZKDoubleReset();
        const InProcessRun run = RunInProcess({"state", "test", "-"});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err.rfind("zktirnctl: state test: standard input: " + std::string(input.says), 0), 0u) << run.err;
        EXPECT_EQ(ZKDoubleCallCount(), 0);
    }
}

TEST_F(StateContract, DocumentsThatAreFine) {
    const struct {
        const char* text;
        const char* command;
    } cases[] = {
        {"{}", "set"},                                             // asks for nothing: nothing read, nothing set
        {"\xEF\xBB\xBF{\"groupLevels\": {}}", "test"},              // a UTF-8 byte order mark
        {" \r\n", "get"},                                          // get and export take an empty input for none
        {R"({"groupLevels": {"1": "user", "3": "poweruser"}})", "set"},  // a group at its base level
        // DSC's own members, which DSC may send back, ask for nothing.
        {R"({"_inDesiredState": false, "_rebootRequested": null, "_metadata": {"whatIf": []}})", "set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ZKDoubleReset();
        const InProcessRun run = RunInProcess({"state", c.command, Document(c.text)});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Writes(), std::vector<std::string>{});
    }
}

// ---- the whole state, and one order of changes ----

// The double names each path it makes "C:\double\<serial>\<name>": here
// with the serial left out, so that a text can be compared whole.
std::string WithoutSerials(const std::string& text) {
    return std::regex_replace(text, std::regex(R"(C:\\double\\\d+\\)"), R"(C:\double\)");
}
Json WithoutSerials(Json json) {
    if (json.is_string()) return WithoutSerials(json.get<std::string>());
    if (!json.is_structured()) return json;
    for (auto& item : json) item = WithoutSerials(item);
    return json;
}
std::vector<Json> WithoutSerials(std::vector<Json> lines) {
    for (Json& line : lines) line = WithoutSerials(line);
    return lines;
}

// What the caveat of a foreseen group change says, in text and in DSC's
// what-if messages: what allows it, as the refusal says.
std::string PermissionCaveat(uint32_t group) {
    return "only where group " + std::to_string(group) +
           "'s elevation permission allows it, which no export reports: allowed by " +
           zktest::FindAgentGroup(group)->permissionKey + "=1 in section [" + zktest::kPermissionSection + "] of " +
           zktest::kGroupStaticFile + " (C:\\double\\" + zktest::kGroupStaticFile + ")";
}

std::vector<Json> Lines(const std::string& out) {
    std::vector<Json> lines;
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(Json::parse(out.substr(start, end - start)));
    return lines;
}

// A document that names two properties, in the other order than the
// setters take them, so that a state of only those and a diff in document
// order both show.
constexpr char kTwoChanges[] = R"({"setRequests": "enabled", "groupLevels": {"3": "admin"}})";
constexpr char kAfterTwoChanges[] =
    R"({"snmpRegistered": false, "setRequests": "enabled", "userAccessLevel": "user",
        "groupLevels": {"1": "user", "3": "admin", "7": "admin"}})";

TEST_F(StateContract, EveryShapeReportsTheWholeStateAndTheChangesInSetterOrder) {
    const std::string doc = Document(kTwoChanges);
    const Json before = Json::parse(kNothingStored);
    const Json after = Json::parse(kAfterTwoChanges);
    const Json members = Json::parse(R"(["groupLevels", "setRequests"])");
    const std::vector<std::string> pointers{"/groupLevels/3", "/setRequests"};
    Json whatIf = after;
    whatIf["_metadata"]["whatIf"] = {"/groupLevels/3: poweruser -> admin, " + PermissionCaveat(3)};
    Json test = before;
    test["_inDesiredState"] = false;
    const struct {
        Args args;
        Json state;    // --json's state, or the first of --dsc's lines
        int exitCode;  // test's drift, but for DSC
    } cases[] = {
        {{"state", "test", doc, "--json"}, before, 5},
        {{"state", "set", doc, "--what-if", "--json"}, before, 0},
        {{"state", "set", doc, "--json"}, after, 0},
        {{"state", "test", doc, "--dsc"}, test, 0},
        {{"state", "set", doc, "--what-if", "--dsc"}, whatIf, 0},
        {{"state", "set", doc, "--dsc"}, after, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Describe(c.args));
        ZKDoubleReset();
        const InProcessRun run = RunInProcess(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        if (c.args.back() == "--json") {
            const Json json = Json::parse(run.out);
            EXPECT_EQ(json["state"], c.state);
            EXPECT_EQ(Pointers(json["changes"]), pointers);
        } else {
            EXPECT_EQ(WithoutSerials(Lines(run.out)), (std::vector<Json>{c.state, members}));
        }
    }
    ZKDoubleReset();
    const InProcessRun text = RunInProcess({"state", "set", doc});
    EXPECT_EQ(text.out, "state set: changed 2 properties\n  /groupLevels/3   poweruser -> admin\n"
                        "  /setRequests     absent -> enabled\n");
}

// A group's elevation permission allows or refuses every change of its
// level, and no export reports it: a check foresees such a change only
// with that said. Here it refuses (group 1, nothing in zksmst64.ini).
TEST_F(StateContract, CheckModeSaysWhatDependsOnThePermission) {
    const std::string doc = Document(R"({"userAccessLevel": "admin", "groupLevels": {"1": "poweruser"}})");
    const std::string lines = "  /groupLevels/1     user -> poweruser   " + PermissionCaveat(1) +
                              "\n  /userAccessLevel   user -> admin\n";
    const std::string drift = "not in the desired state: 2 properties differ, state set would change";
    InProcessRun run = RunInProcess({"state", "test", doc});
    EXPECT_EQ(WithoutSerials(run.out), "state test: " + drift + "\n" + lines);
    run = RunInProcess({"state", "set", doc, "--what-if"});
    EXPECT_EQ(WithoutSerials(run.out), "state set: " + drift + " (--what-if: changed nothing)\n" + lines);

    // The permission as the refusal names it (ToolRefusal in the end-to-end
    // tests), and what test says, --what-if says.
    const Json permission = {{"file", {{"name", zktest::kGroupStaticFile},
                                       {"path", std::string("C:\\double\\") + zktest::kGroupStaticFile}}},
                             {"section", zktest::kPermissionSection},
                             {"key", zktest::FindAgentGroup(1)->permissionKey},
                             {"allowingValue", "1"}};
    for (const char* command : {"test", "set"}) {
        Args args{"state", command, doc, "--json"};
        if (std::string(command) == "set") args.push_back("--what-if");
        SCOPED_TRACE(Describe(args));
        const Json json = Json::parse(RunInProcess(args).out);
        EXPECT_EQ(json["inDesiredState"], false);
        const Json& changes = json["changes"];
        ASSERT_EQ(changes.size(), 2u);
        EXPECT_EQ(changes[0]["dependsOnPermission"], true);
        EXPECT_EQ(WithoutSerials(changes[0]["permission"]), permission);
        EXPECT_EQ(changes[1]["dependsOnPermission"], false);
        EXPECT_FALSE(changes[1].contains("permission"));
    }

    const std::vector<Json> dsc = Lines(RunInProcess({"state", "set", doc, "--what-if", "--dsc"}).out);
    ASSERT_EQ(dsc.size(), 2u);
    EXPECT_EQ(WithoutSerials(dsc[0]["_metadata"]["whatIf"]),
              Json::array({"/groupLevels/1: user -> poweruser, " + PermissionCaveat(1)}));

    // And set is refused, which the check could not know, naming what allows it.
    run = RunInProcess({"state", "set", doc, "--json"});
    EXPECT_EQ(run.exitCode, 1);
    const Json refused = Json::parse(run.out);
    EXPECT_EQ(refused["failedProperty"], "/groupLevels/1");
    EXPECT_EQ(refused["refusal"], "elevationNotPermitted");
    EXPECT_EQ(WithoutSerials(refused["permission"]), permission);
}

// ---- get ----

// An inventory gets every fact there is: the property that cannot be read
// is named, the others are reported.
TEST_F(StateContract, GetReportsWhatItCanReadAndNamesWhatFailed) {
    const struct {
        const char* name;
        void (*fail)();
        const char* failed;
        const char* statusName;
    } cases[] = {
        // The registration's read takes the first scratch buffer.
        {"Registration", [] { ZKDoubleFailAlloc(1); }, "/snmpRegistered", "ZKTIRN_STATUS_NO_MEMORY"},
        // get reads in setter order: groups 1, 3, 7, then the access level's path.
        {"AccessLevel", [] { ZKDoubleFailPathBuild(4); }, "/userAccessLevel", "ZKTIRN_STATUS_FAILED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json readable = Json::parse(kNothingStored);
        readable.erase(Json::json_pointer(c.failed).back());

        ZKDoubleReset();
        c.fail();
        InProcessRun run = RunInProcess({"state", "get", "--json"});
        EXPECT_EQ(run.exitCode, 1);
        const Json json = Json::parse(run.out);
        EXPECT_EQ(json["failedProperty"], c.failed);
        EXPECT_EQ(json["statusName"], c.statusName);
        EXPECT_TRUE(json["help"].is_string());
        EXPECT_EQ(json["state"], readable);

        ZKDoubleReset();
        c.fail();
        run = RunInProcess({"state", "get", "--dsc"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(Lines(run.out), std::vector<Json>{readable});
        EXPECT_EQ(run.err.rfind(std::string("zktirnctl: state get: ") + c.failed + ": ", 0), 0u) << run.err;
    }
}

// ---- set ----

// The writes of a set and of its rollback, as Writes() records them.
const std::string kWriteGroup3Admin = std::string(zktest::FindAgentGroup(3)->levelKey) + "=admin";
const std::string kRemoveGroup3 = std::string(zktest::FindAgentGroup(3)->levelKey) + " removed";
const std::string kWriteAccessAdmin = std::string(zktest::kAccessKey) + "=admin";
const std::string kWriteAccessUser = std::string(zktest::kAccessKey) + "=user";
const std::string kWriteSetsOn = std::string(zktest::kSetsKey) + "=1";
const std::string kWriteSetsOff = std::string(zktest::kSetsKey) + "=0";

TEST_F(StateContract, WhatIfReportsTheChangesAndCallsNoSetter) {
    const std::string registryBefore = registry_.Dump();
    const InProcessRun run = RunInProcess({"state", "set", Document(kChangesFour), "--what-if", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Writes(), std::vector<std::string>{});
    EXPECT_EQ(registry_.Dump(), registryBefore);
    const Json json = Json::parse(run.out);
    EXPECT_EQ(json["whatIf"], true);
    EXPECT_EQ(json["changed"], true);
    EXPECT_EQ(Pointers(json["changes"]),
              (std::vector<std::string>{"/groupLevels/3", "/userAccessLevel", "/setRequests", "/snmpRegistered"}));
    EXPECT_EQ(json["changes"][2], Json::parse(R"({"property": "/setRequests", "before": "absent", "after": "enabled",
        "dependsOnPermission": false})"));
    // The state after a what-if is the whole state before.
    EXPECT_EQ(json["state"], Json::parse(kNothingStored));
}

TEST_F(StateContract, SetCallsOnlyTheSettersThatDifferInTheirOrder) {
    const InProcessRun run = RunInProcess({"state", "set", Document(kChangesFour), "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Writes(), (std::vector<std::string>{kWriteGroup3Admin, kWriteAccessAdmin, kWriteSetsOn}));
    DWORD type = 0;
    std::vector<unsigned char> data;
    EXPECT_TRUE(registry_.GetValue(zktest::kListKey, zktest::kNamed, &type, &data));
    const Json json = Json::parse(run.out);
    EXPECT_EQ(json["changed"], true);
    EXPECT_EQ(json["state"], Json::parse(R"({"snmpRegistered": true, "setRequests": "enabled",
        "userAccessLevel": "admin", "groupLevels": {"1": "user", "3": "admin", "7": "admin"}})"));
    EXPECT_FALSE(json.contains("rolledBack"));
}

// The group's elevation permission is the refusal no check can see coming:
// with nothing in the group permissions file group 1 may not be set. The groups go first,
// so nothing else was changed when it refuses.
TEST_F(StateContract, RefusedGroupFindsNothingElseChanged) {
    const InProcessRun run = RunInProcess(
        {"state", "set", Document(R"({"userAccessLevel": "admin", "groupLevels": {"1": "admin"}})"), "--json"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(Writes(), std::vector<std::string>{});
    const Json json = Json::parse(run.out);
    EXPECT_EQ(json["failedProperty"], "/groupLevels/1");
    EXPECT_EQ(json["statusName"], "ZKTIRN_STATUS_INVALID_PARAMETER");
    EXPECT_EQ(json["rolledBack"], Json::array());
}

TEST_F(StateContract, FailingReadCallsNoSetter) {
    // The reads build one path for each group, then the user access level's.
    ZKDoubleFailPathBuild(3);
    const InProcessRun run = RunInProcess({"state", "set", Document(kChangesFour)});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("zktirnctl: state set: /userAccessLevel: ZKTIRN_STATUS_FAILED (-1): ", 0), 0u) << run.err;
    EXPECT_EQ(Writes(), std::vector<std::string>{});
    EXPECT_EQ(registry_.Dump().find(zktest::kNamed), std::string::npos);
}

struct RollbackCase {
    const char* name;
    std::vector<int32_t> writeStatuses;  // the statuses of the first writes, in order; later ones succeed
    bool registrationFails;              // its scratch buffer cannot be had
    const char* failed;
    std::vector<std::string> writes;      // forward, then the rollback
    std::vector<std::string> rolledBack;
    std::vector<std::string> rollbackFailed;
};

const RollbackCase kRollbackCases[] = {
    {"FirstSetterFails", {SM_STATUS_IO_ERROR}, false, "/groupLevels/3", {kWriteGroup3Admin}, {}, {}},
    {"SecondSetterFails",
     {0, SM_STATUS_LOCK_TIMEOUT},
     false,
     "/userAccessLevel",
     {kWriteGroup3Admin, kWriteAccessAdmin, kRemoveGroup3},
     {"/groupLevels/3"},
     {}},
    {"ThirdSetterFails",
     {0, 0, SM_STATUS_ACCESS_DENIED},
     false,
     "/setRequests",
     {kWriteGroup3Admin, kWriteAccessAdmin, kWriteSetsOn, kWriteAccessUser, kRemoveGroup3},
     {"/userAccessLevel", "/groupLevels/3"},
     {}},
    // An absent set-requests setting cannot be removed again: it goes back to
    // disabled.
    {"LastSetterFails",
     {},
     true,
     "/snmpRegistered",
     {kWriteGroup3Admin, kWriteAccessAdmin, kWriteSetsOn, kWriteSetsOff, kWriteAccessUser,
      kRemoveGroup3},
     {"/setRequests", "/userAccessLevel", "/groupLevels/3"},
     {}},
    // A rollback that fails is reported, and the rollback goes on.
    {"RollbackFailsToo",
     {0, 0, SM_STATUS_IO_ERROR, SM_STATUS_IO_ERROR},
     false,
     "/setRequests",
     {kWriteGroup3Admin, kWriteAccessAdmin, kWriteSetsOn, kWriteAccessUser, kRemoveGroup3},
     {"/groupLevels/3"},
     {"/userAccessLevel"}},
};

TEST_F(StateContract, FailedSetterRollsBackWhatWasChangedInReverse) {
    for (const auto& c : kRollbackCases) {
        SCOPED_TRACE(c.name);
        ZKDoubleReset();
        for (int32_t status : c.writeStatuses) ZKDoublePushWrite(status);
        // The registration's read takes the first scratch buffer, its setter the second.
        if (c.registrationFails) ZKDoubleFailAlloc(2);
        const InProcessRun run = RunInProcess({"state", "set", Document(kChangesFour), "--json"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(Writes(), c.writes);
        const Json json = Json::parse(run.out);
        EXPECT_EQ(json["failedProperty"], c.failed);
        EXPECT_EQ(Pointers(json["rolledBack"]), c.rolledBack);
        EXPECT_EQ(Pointers(json["rollbackFailed"]), c.rollbackFailed);
        EXPECT_EQ(registry_.Dump().find(zktest::kNamed), std::string::npos) << "the agent was registered";
    }
}

TEST_F(StateContract, RollbackIsReportedWithItsValues) {
    ZKDoubleFailAlloc(2);
    const InProcessRun json = RunInProcess({"state", "set", Document(kChangesFour), "--json"});
    EXPECT_EQ(Json::parse(json.out)["rolledBack"], Json::parse(R"([
        {"property": "/setRequests", "before": "enabled", "after": "disabled"},
        {"property": "/userAccessLevel", "before": "admin", "after": "user"},
        {"property": "/groupLevels/3", "before": "admin", "after": "poweruser"}])"));
    EXPECT_EQ(Json::parse(json.out)["statusName"], "ZKTIRN_STATUS_NO_MEMORY");

    ZKDoubleReset();
    ZKDoubleFailAlloc(2);
    const InProcessRun text = RunInProcess({"state", "set", Document(kChangesFour)});
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err,
              "zktirnctl: state set: /snmpRegistered: ZKTIRN_STATUS_NO_MEMORY (272): zksupt64.dll could not provide "
              "memory: close other programs and try again\n"
              "zktirnctl: state set: rolled back /setRequests (enabled -> disabled): it was absent, which cannot be "
              "restored\n"
              "zktirnctl: state set: rolled back /userAccessLevel (admin -> user)\n"
              "zktirnctl: state set: rolled back /groupLevels/3 (admin -> poweruser)\n");

    // Where everything went back as it was, the words say that the run
    // changed nothing: here the setter of the first property fails.
    ZKDoubleReset();
    ZKDoublePushWrite(SM_STATUS_REFUSED);
    const InProcessRun first = RunInProcess({"state", "set", Document(kChangesFour)});
    EXPECT_EQ(first.exitCode, 1);
    EXPECT_EQ(first.err.substr(first.err.rfind("zktirnctl:")), "zktirnctl: state set: unchanged\n") << first.err;
    ZKDoubleReset();
    ZKDoublePushWrite(SM_STATUS_OK);
    ZKDoublePushWrite(SM_STATUS_REFUSED);
    const InProcessRun second = RunInProcess({"state", "set", Document(kChangesFour)});
    EXPECT_EQ(second.err.substr(second.err.rfind("zktirnctl:")),
              "zktirnctl: state set: unchanged: every change was rolled back\n")
        << second.err;
}

}  // namespace
