// Registering, unregistering and reporting the agent, against Wine's real
// registry in a private stand-in for HKEY_LOCAL_MACHINE per test.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "registration_fixture.h"

namespace zktest {
namespace {

const std::string kPath = kAgentKey;

Value Sz(const std::string& name, const std::string& text) { return {name, REG_SZ, Bytes(text)}; }
Value Raw(const std::string& name, DWORD type, std::vector<unsigned char> data) {
    return {name, type, std::move(data)};
}
const Value kNamedRegistration = Sz(kNamed, kPath);

std::vector<Value> Without(std::vector<Value> values, const std::string& name) {
    values.erase(std::remove_if(values.begin(), values.end(), [&](const Value& v) { return v.name == name; }),
                 values.end());
    return values;
}

std::vector<Value> With(std::vector<Value> values, const Value& added) {
    values = Without(std::move(values), added.name);
    values.push_back(added);
    return values;
}

// The numbered names the library asked for, in order.
std::vector<std::string> NumberedQueries(const ImportProbe& probe) {
    std::vector<std::string> names;
    for (const QueryCall& q : probe.Queries())
        if (q.name != kNamed) names.push_back(q.name);
    return names;
}

std::vector<std::string> NumbersUpTo(int last) {
    std::vector<std::string> names;
    for (int n = 1; n <= last; ++n) names.push_back(std::to_string(n));
    return names;
}

// ---- The three exports in each registry state, every call succeeding --------

enum class Before { Nothing, Named, Numbered, NamedAndNumbered };

struct StateRow {
    const char* name;
    Before before;
    Export call;
    uint16_t registered;  // kUntouched for enable and disable
    bool namedAfter;
    bool numberedAfter;
};

const StateRow kStateTable[] = {
    {"NamedPresent_Enable", Before::Named, Export::Enable, kUntouched, true, false},
    {"NamedPresent_Disable", Before::Named, Export::Disable, kUntouched, false, false},
    {"NamedPresent_Status", Before::Named, Export::Status, 1, true, false},
    {"NothingRegistered_Enable", Before::Nothing, Export::Enable, kUntouched, true, false},
    {"NothingRegistered_Disable", Before::Nothing, Export::Disable, kUntouched, false, false},
    {"NothingRegistered_Status", Before::Nothing, Export::Status, 0, false, false},
    {"NumberedPresent_Enable", Before::Numbered, Export::Enable, kUntouched, true, false},
    {"NumberedPresent_Disable", Before::Numbered, Export::Disable, kUntouched, false, false},
    {"NumberedPresent_Status", Before::Numbered, Export::Status, 1, false, true},
    {"NamedAndNumbered_Enable", Before::NamedAndNumbered, Export::Enable, kUntouched, true, true},
    {"NamedAndNumbered_Disable", Before::NamedAndNumbered, Export::Disable, kUntouched, false, true},
    {"NamedAndNumbered_Status", Before::NamedAndNumbered, Export::Status, 1, true, true},
};

using StateTable = RegistrationTableTest<StateRow>;

TEST_P(StateTable, ResultAndRegistryAfterTheCall) {
    const StateRow& row = GetParam();
    const Value numbered = Sz("3", kPath);
    InstallService();
    const bool namedBefore = row.before == Before::Named || row.before == Before::NamedAndNumbered;
    const bool numberedBefore = row.before == Before::Numbered || row.before == Before::NamedAndNumbered;
    if (namedBefore) Put(kNamedRegistration);
    if (numberedBefore) Put(numbered);

    const Outcome out = Call(row.call);

    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.registered, row.registered);
    std::vector<Value> expected;
    if (row.namedAfter) expected.push_back(kNamedRegistration);
    if (row.numberedAfter) expected.push_back(numbered);
    EXPECT_EQ(Sorted(ListValues()), Sorted(expected));
    if (row.namedAfter && !namedBefore) {
        // The write itself, not only what the registry made of it: the
        // registry would also count a NUL that lies just past shorter data.
        const std::vector<SetCall> sets = probe->Sets();
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(sets[0].name, kNamed);
        EXPECT_EQ(sets[0].type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(sets[0].data, AgentPathBytes());
    } else {
        EXPECT_EQ(probe->Calls(Api::SetValue), 0);
    }
    // A present named registration settles the matter: no numbered search.
    if (namedBefore) {
        EXPECT_EQ(NumberedQueries(*probe), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Registration, StateTable, ::testing::ValuesIn(kStateTable),
                         RowName<StateRow>);

// Each disable removes one registration; numbered ones above the lowest
// survive an enable.
TEST_F(RegistrationTest, RegistrationsAreRemovedOnePerCall) {
    InstallService();
    Put(Sz("3", kPath));
    Put(Sz("5", kPath));

    EXPECT_EQ(Call(Export::Enable).result, 0);
    EXPECT_EQ(Sorted(ListValues()), Sorted({kNamedRegistration, Sz("5", kPath)}));
    EXPECT_EQ(Call(Export::Enable).result, 0);  // registered: nothing written
    EXPECT_EQ(Sorted(ListValues()), Sorted({kNamedRegistration, Sz("5", kPath)}));

    EXPECT_EQ(Call(Export::Disable).result, 0);
    EXPECT_EQ(ListValues(), std::vector<Value>{Sz("5", kPath)});
    EXPECT_EQ(Call(Export::Status).registered, 1);

    EXPECT_EQ(Call(Export::Disable).result, 0);
    EXPECT_EQ(ListValues(), std::vector<Value>{});
    EXPECT_EQ(Call(Export::Status).registered, 0);

    const std::string before = sandbox.Dump();
    EXPECT_EQ(Call(Export::Disable).result, 0);
    EXPECT_EQ(sandbox.Dump(), before);
}

// ---- Prechecks ---------------------------------------------------------------

struct PrecheckRow {
    const char* name;
    bool communities, list, agent;
    const char* readOnlyKey;  // narrowed to read access for everyone
    int32_t result;
};

const PrecheckRow kPrechecks[] = {
    {"NoCommunitiesKey", false, true, true, nullptr, 300},
    {"NoListKey", true, false, true, nullptr, 300},
    {"NoAgentKey", true, true, false, nullptr, 301},
    {"NothingInstalled", false, false, false, nullptr, 300},
    {"CommunitiesKeyReadOnly", true, true, true, kCommunitiesKey, 300},
    {"ListKeyReadOnly", true, true, true, kListKey, 300},
    {"AgentKeyReadOnly", true, true, true, kAgentKey, 301},
};

using Precheck = RegistrationTableTest<std::tuple<PrecheckRow, Export>>;

TEST_P(Precheck, FixedStatusAndNothingChanges) {
    const auto& [row, call] = GetParam();
    if (row.communities) sandbox.CreateKey(kCommunitiesKey);
    if (row.agent) sandbox.CreateKey(kAgentKey);
    // A registration that enable and disable would change if they got past
    // the checks.
    if (row.list) Put(Sz("3", kPath));
    std::optional<NarrowedKey> narrowed;
    if (row.readOnlyKey != nullptr) narrowed.emplace(sandbox, row.readOnlyKey, "D:P(A;;KR;;;WD)");
    const std::string before = sandbox.Dump();

    EXPECT_EQ(Call(call).result, row.result);

    EXPECT_EQ(sandbox.Dump(), before);
    EXPECT_EQ(probe->Calls(Api::CreateKey), 0);
    EXPECT_EQ(probe->Calls(Api::SetValue), 0);
    EXPECT_EQ(probe->Calls(Api::DeleteValue), 0);
    EXPECT_EQ(probe->Calls(Api::Alloc), 0);
    if (row.result == 300) {
        for (const OpenCall& open : probe->Opens()) EXPECT_NE(open.path, kAgentKey);
    }
}

INSTANTIATE_TEST_SUITE_P(Registration, Precheck,
                         ::testing::Combine(::testing::ValuesIn(kPrechecks),
                                            ::testing::Values(Export::Enable, Export::Disable, Export::Status)),
                         [](const auto& param) {
                             return std::string(std::get<0>(param.param).name) + "_" +
                                    ExportName(std::get<1>(param.param));
                         });

// ---- Null pointers -----------------------------------------------------------

TEST_F(RegistrationTest, NullPointersAreRefusedBeforeAnyKeyIsOpened) {
    InstallService();
    Put(Sz("3", kPath));
    const std::string before = sandbox.Dump();
    uint16_t done = 0;
    uint16_t registered = kUntouched;

    EXPECT_EQ(tirn.enableSnmp(nullptr), 271);
    EXPECT_EQ(tirn.disableSnmp(nullptr), 271);
    EXPECT_EQ(tirn.getSnmp(nullptr, &registered), 271);
    EXPECT_EQ(registered, kUntouched);
    EXPECT_EQ(tirn.getSnmp(nullptr, nullptr), 271);
    EXPECT_EQ(tirn.getSnmp(&done, nullptr), 271);
    EXPECT_EQ(done, 1) << "a valid first flag is set on every path";

    EXPECT_EQ(probe->Calls(Api::OpenKey), 0);
    EXPECT_EQ(probe->Calls(Api::Alloc), 0);
    EXPECT_EQ(sandbox.Dump(), before);
}

// ---- Which numbered values count as registrations ----------------------------
// By name and by text; every value type and size is hostile_data_tests.cpp's
// grid.

struct NumberedRow {
    const char* name;
    std::vector<Value> values;
    const char* registration;  // the value that counts, or null
};

std::vector<NumberedRow> NumberedRows() {
    std::string caseDiffers = kPath;
    caseDiffers.replace(0, 8, "Software");
    std::string firstLetterChanged = kPath;
    firstLetterChanged[0] = 'X';
    return {
        {"ExactAtThree", {Sz("3", kPath)}, "3"},
        {"ExactAtOne", {Sz("1", kPath)}, "1"},
        {"ExactAtNinetyNine", {Sz("99", kPath)}, "99"},
        {"LowestOfSeveral", {Sz("40", kPath), Sz("5", kPath), Sz("12", kPath)}, "5"},
        {"CaseDiffers", {Sz("3", caseDiffers)}, nullptr},
        {"TrailingBackslash", {Sz("3", kPath + "\\")}, nullptr},
        {"TrailingSpace", {Sz("3", kPath + " ")}, nullptr},
        {"LeadingBackslash", {Sz("3", "\\" + kPath)}, nullptr},
        {"OneCharacterShort", {Sz("3", kPath.substr(0, kPath.size() - 1))}, nullptr},
        {"NoMatchBelowMatch", {Sz("3", caseDiffers), Sz("5", kPath)}, "5"},
        {"NameHundred", {Sz("100", kPath)}, nullptr},
        {"NameLeadingZero", {Sz("07", kPath)}, nullptr},
        {"NameZero", {Sz("0", kPath)}, nullptr},
        {"NamesWithSignsSpacesLetters", {Sz("+5", kPath), Sz(" 5", kPath), Sz("5 ", kPath), Sz("5a", kPath)}, nullptr},
        {"OneMoreCharacterWithoutNul", {Raw("3", REG_BINARY, Bytes(kPath + "X", false))}, nullptr},
        {"BytesAfterNulIgnored", {Raw("3", REG_BINARY, Bytes(kPath + std::string(1, '\0') + "junk"))}, "3"},
        // The 82 characters count even where an earlier, longer value left
        // other bytes behind them in the buffer.
        {"Exactly82AfterLongerValue",
         {Raw("1", REG_BINARY, std::vector<unsigned char>(200, 'X')), Raw("2", REG_BINARY, AgentPathBytes(false))},
         "2"},
        // "1" leaves "X" + the path's tail in the buffer; "2" holds only the
        // path's first letter. Read past its one byte, the buffer would spell
        // the path.
        {"NothingLeftInBufferIsRead",
         {Raw("1", REG_BINARY, Bytes(firstLetterChanged)), Raw("2", REG_BINARY, Bytes("S", false))},
         nullptr},
    };
}

using NumberedValues = RegistrationTableTest<NumberedRow>;

TEST_P(NumberedValues, CountedReportedAndRemovedOnlyWhenTheyMatch) {
    const NumberedRow& row = GetParam();
    InstallService();
    auto setUp = [&] {
        sandbox.DeleteTree(kListKey);
        sandbox.CreateKey(kListKey);
        for (const Value& v : row.values) Put(v);
    };
    const std::vector<Value> remaining = row.registration ? Without(row.values, row.registration) : row.values;

    setUp();
    const Outcome reported = Call(Export::Status);
    EXPECT_EQ(reported.result, 0);
    EXPECT_EQ(reported.registered, row.registration ? 1 : 0);
    // The search asks for "1".."99" in order and stops at the first match.
    EXPECT_EQ(NumberedQueries(*probe), NumbersUpTo(row.registration ? std::stoi(row.registration) : 99));
    EXPECT_EQ(Sorted(ListValues()), Sorted(row.values));

    setUp();
    EXPECT_EQ(Call(Export::Disable).result, 0);
    EXPECT_EQ(Sorted(ListValues()), Sorted(remaining));

    setUp();
    EXPECT_EQ(Call(Export::Enable).result, 0);
    EXPECT_EQ(Sorted(ListValues()), Sorted(With(remaining, kNamedRegistration)));
}

INSTANTIATE_TEST_SUITE_P(Registration, NumberedValues, ::testing::ValuesIn(NumberedRows()),
                         RowName<NumberedRow>);

// ---- Failing registry and memory calls ---------------------------------------

struct Fault {
    Api api;
    int n;            // the n-th call of the test fails
    bool onward;      // ... and every later one
};

enum class Setup { Nothing, Named, Numbered, NumberedTextWithoutNul };
enum class After { Unchanged, NumberedLost };

struct FaultRow {
    const char* name;
    Setup setup;
    Export call;
    std::vector<Fault> faults;
    int32_t result;
    After after;
    uint16_t registered = kUntouched;
};

// In a 64-bit process the list path is chosen without opening anything, so
// the opens of every call run: 1 communities key, 2 list key and 3 agent key
// (the prechecks), 4 list key; enable and disable then open the list key for
// the removal (5), enable once more for the write (6) and, after a failure,
// for putting the removed registration back (7).
const FaultRow kFaults[] = {
    {"EnableWriteFails", Setup::Nothing, Export::Enable, {{Api::SetValue, 1, false}}, -1, After::Unchanged},
    {"EnableWriteFailsRemovedIsRestored", Setup::Numbered, Export::Enable, {{Api::SetValue, 1, false}}, -1,
     After::Unchanged},
    {"EnableWriteFailsTextWithoutNulRestoredExactly", Setup::NumberedTextWithoutNul, Export::Enable,
     {{Api::SetValue, 1, false}}, -1, After::Unchanged},
    {"EnableWriteAndRestoreFail", Setup::Numbered, Export::Enable, {{Api::SetValue, 1, true}}, -1,
     After::NumberedLost},
    {"EnableSecondOpenFailsRemovedIsRestored", Setup::Numbered, Export::Enable, {{Api::OpenKey, 6, false}}, 300,
     After::Unchanged},
    {"EnableSecondOpenAndRestoreFail", Setup::Numbered, Export::Enable, {{Api::OpenKey, 6, true}}, 300,
     After::NumberedLost},
    {"EnableRemovalOpenFails", Setup::Numbered, Export::Enable, {{Api::OpenKey, 5, false}}, 300,
     After::Unchanged},
    {"EnableRemovalDeleteFails", Setup::Numbered, Export::Enable, {{Api::DeleteValue, 1, false}}, -1,
     After::Unchanged},
    {"EnableListGoneAfterPrechecks", Setup::Numbered, Export::Enable, {{Api::OpenKey, 4, false}}, 300,
     After::Unchanged},
    {"EnableNoScratch", Setup::Numbered, Export::Enable, {{Api::Alloc, 1, false}}, 272, After::Unchanged},
    {"EnableNoScratchForRemoval", Setup::Numbered, Export::Enable, {{Api::Alloc, 2, false}}, 272,
     After::Unchanged},
    {"DisableNamedDeleteFails", Setup::Named, Export::Disable, {{Api::DeleteValue, 1, false}}, -1,
     After::Unchanged},
    {"DisableNumberedDeleteFails", Setup::Numbered, Export::Disable, {{Api::DeleteValue, 1, false}}, -1,
     After::Unchanged},
    {"DisableRemovalOpenFails", Setup::Numbered, Export::Disable, {{Api::OpenKey, 5, false}}, 300,
     After::Unchanged},
    {"DisableListGoneAfterPrechecks", Setup::Named, Export::Disable, {{Api::OpenKey, 4, false}}, 300,
     After::Unchanged},
    {"DisableNoScratch", Setup::Numbered, Export::Disable, {{Api::Alloc, 1, false}}, 272, After::Unchanged},
    {"DisableNoScratchForRemoval", Setup::Numbered, Export::Disable, {{Api::Alloc, 2, false}}, 272,
     After::Unchanged},
    {"StatusNoScratch", Setup::Numbered, Export::Status, {{Api::Alloc, 1, false}}, 272, After::Unchanged},
    {"StatusListGoneAfterPrechecks", Setup::Numbered, Export::Status, {{Api::OpenKey, 4, false}}, 300,
     After::Unchanged},
    // A failing query is an absent value, never an error.
    {"StatusEveryQueryFails", Setup::Named, Export::Status, {{Api::QueryValue, 1, true}}, 0, After::Unchanged, 0},
};

using Faults = RegistrationTableTest<FaultRow>;

TEST_P(Faults, FixedStatusAndTheRegistrationSurvives) {
    const FaultRow& row = GetParam();
    InstallService();
    // Bytes after the NUL and an unusual type show that a restore puts back
    // exactly what was there.
    const Value numbered = Raw("3", REG_BINARY, AgentPathPadded(300));
    if (row.setup == Setup::Named) Put(kNamedRegistration);
    if (row.setup == Setup::Numbered) Put(numbered);
    if (row.setup == Setup::NumberedTextWithoutNul) Put(Raw("3", REG_SZ, AgentPathBytes(false)));
    const std::vector<Value> before = ListValues();
    for (const Fault& f : row.faults) {
        if (f.onward)
            probe->FailFrom(f.api, f.n);
        else
            probe->Fail(f.api, f.n);
    }

    const Outcome out = Call(row.call);

    EXPECT_EQ(out.result, row.result);
    EXPECT_EQ(out.registered, row.registered);
    const std::vector<Value> expected = row.after == After::Unchanged ? before : Without(before, "3");
    EXPECT_EQ(Sorted(ListValues()), Sorted(expected));
}

INSTANTIATE_TEST_SUITE_P(Registration, Faults, ::testing::ValuesIn(kFaults),
                         RowName<FaultRow>);

// ---- Choice of the list path -------------------------------------------------

struct Wow64Row {
    const char* name;
    BOOL callResult, flag;  // what IsWow64Process reports
    bool listKey;
    std::vector<Fault> faults;
    int32_t result;
    // What is opened (o) or created (c) before the communities key.
    const char* selection;
    bool listKeyAfter;
};

const Wow64Row kWow64[] = {
    {"NotWow64", TRUE, FALSE, true, {}, 0, "", true},
    {"AlternateKeyPresent", TRUE, TRUE, true, {}, 0, "o", true},
    // Both list paths name the one key: absent, it cannot be created from
    // the primary one.
    {"NoListKeyNothingCreated", TRUE, TRUE, false, {}, 300, "oo", false},
    {"AlternateOpenFailsCreated", TRUE, TRUE, true, {{Api::OpenKey, 1, false}}, 0, "ooc", true},
    {"CreateFailsSilently", TRUE, TRUE, true, {{Api::OpenKey, 1, false}, {Api::CreateKey, 1, false}}, 0, "ooc",
     true},
    {"PrimaryOpenFailsNothingCreated", TRUE, TRUE, true, {{Api::OpenKey, 1, false}, {Api::OpenKey, 2, false}}, 0,
     "oo", true},
};

using ListPathChoice = RegistrationTableTest<Wow64Row>;

TEST_P(ListPathChoice, Wow64ProcessMakesSureTheListKeyExists) {
    const Wow64Row& row = GetParam();
    sandbox.CreateKey(kCommunitiesKey);
    sandbox.CreateKey(kAgentKey);
    if (row.listKey) sandbox.CreateKey(kListKey);
    probe->PretendWow64(row.callResult, row.flag);
    for (const Fault& f : row.faults) probe->Fail(f.api, f.n);

    EXPECT_EQ(Call(Export::Status).result, row.result);

    std::string selection;
    for (const OpenCall& open : probe->Opens()) {
        if (open.path == kCommunitiesKey) break;
        EXPECT_EQ(open.path, kListKey);
        selection += open.create ? 'c' : 'o';
    }
    EXPECT_EQ(selection, row.selection);
    EXPECT_EQ(sandbox.KeyExists(kListKey), row.listKeyAfter);
}

INSTANTIATE_TEST_SUITE_P(Registration, ListPathChoice, ::testing::ValuesIn(kWow64),
                         RowName<Wow64Row>);

}  // namespace
}  // namespace zktest
