// Registration values that another program may have left in the list key:
// every value type and every size around the scratch buffer's, under the
// named registration's name and under a numbered name. The exports must
// judge each exactly as they judge well-formed data, and never crash.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "registration_fixture.h"

namespace zktest {
namespace {

struct TypeRow {
    const char* name;
    DWORD type;
};
const TypeRow kTypes[] = {
    {"Sz", REG_SZ},
    {"Binary", REG_BINARY},
    {"ExpandSz", REG_EXPAND_SZ},
    {"MultiSz", REG_MULTI_SZ},
    {"Dword", REG_DWORD},
};

// 0 and 1: too short; 82: the path without its NUL; 83: the path with it;
// 8193: as much as the buffer takes; then too long to read.
const size_t kSizes[] = {0, 1, 82, 83, 8193, 8194, size_t{1} << 20};

enum class Under { Named, Numbered };

using Hostile = RegistrationTableTest<std::tuple<TypeRow, size_t, Under>>;

TEST_P(Hostile, JudgedByTheBytesThatCanBeRead) {
    const auto& [type, size, under] = GetParam();
    // As much of the agent key's path (with NUL) as the size holds, then
    // filler: a registration exactly when the path is all there and the whole
    // value fits the buffer.
    const bool readable = size <= kScratchSize;
    const Value named{kNamed, REG_SZ, AgentPathBytes()};
    const Value hostile{under == Under::Named ? kNamed : "7", type.type, AgentPathPadded(size)};
    // Under a numbered name, a well-formed registration above it shows
    // whether the search went on past the hostile value.
    const Value above{"9", REG_SZ, AgentPathBytes()};
    std::vector<Value> setup{hostile};
    if (under == Under::Numbered) setup.push_back(above);
    const bool hostileCounts = under == Under::Named ? readable : readable && size >= 82;

    InstallService();
    auto reset = [&] {
        sandbox.DeleteTree(kListKey);
        sandbox.CreateKey(kListKey);
        for (const Value& v : setup) Put(v);
    };

    reset();
    const Outcome reported = Call(Export::Status);
    EXPECT_EQ(reported.result, 0);
    EXPECT_EQ(reported.registered, under == Under::Numbered || hostileCounts ? 1 : 0);
    size_t numberedQueries = 0;
    for (const QueryCall& q : probe->Queries()) numberedQueries += q.name != kNamed;
    if (under == Under::Named)
        EXPECT_EQ(numberedQueries, hostileCounts ? 0u : 99u);
    else
        EXPECT_EQ(numberedQueries, hostileCounts ? 7u : 9u);
    EXPECT_EQ(Sorted(ListValues()), Sorted(setup));

    reset();
    EXPECT_EQ(Call(Export::Disable).result, 0);
    std::vector<Value> afterDisable;
    if (under == Under::Named)
        afterDisable = hostileCounts ? std::vector<Value>{} : setup;
    else
        afterDisable = {hostileCounts ? above : hostile};
    EXPECT_EQ(Sorted(ListValues()), Sorted(afterDisable));

    reset();
    EXPECT_EQ(Call(Export::Enable).result, 0);
    std::vector<Value> afterEnable;
    if (under == Under::Named)
        afterEnable = {hostileCounts ? hostile : named};  // unreadable: overwritten
    else
        afterEnable = {hostileCounts ? above : hostile, named};
    EXPECT_EQ(Sorted(ListValues()), Sorted(afterEnable));
}

INSTANTIATE_TEST_SUITE_P(
    Registration, Hostile,
    ::testing::Combine(::testing::ValuesIn(kTypes), ::testing::ValuesIn(kSizes),
                       ::testing::Values(Under::Named, Under::Numbered)),
    [](const auto& param) {
        return std::string(std::get<2>(param.param) == Under::Named ? "Named_" : "Numbered_") +
               std::get<0>(param.param).name + "_" + std::to_string(std::get<1>(param.param));
    });

}  // namespace
}  // namespace zktest
