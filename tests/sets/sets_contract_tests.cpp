// The set-request switch as the support library sees it: every call, its
// arguments, its order, and what each scripted answer turns into.
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "ini_layout.h"
#include "tirn_test.h"
#include "zksupt_double.h"
#include "zktirn.h"

namespace {

// No scripted read in this file stores this value and clearing does not leave it, so finding it
// after a call shows that nothing wrote to the caller's variable.
constexpr uint16_t kUntouched = 0xBEEF;

class SetsContract : public zktest::TirnTest {
protected:
    // The double is reset after the base class has set up, so that no call made during that set-up
    // can count in a test's record.
    void SetUp() override {
        TirnTest::SetUp();
        ZKDoubleReset();
    }
    // Runs after each test, so the balance of path blocks is checked even in tests that look only
    // at a status.
    void TearDown() override {
        EXPECT_EQ(ZKDoubleLiveBlocks(), 0) << "a path was not released";
        EXPECT_EQ(ZKDoubleBadFrees(), 0) << "a path was released twice or never obtained";
    }

    // A copy of the record so far, in call order, so it has to be taken after the operation under
    // test. The path block has been released by then: its address may be compared but no longer
    // followed.
    static std::vector<ZKDoubleCall> Calls() {
        std::vector<ZKDoubleCall> calls(static_cast<size_t>(ZKDoubleCallCount()));
        for (size_t i = 0; i < calls.size(); ++i) ZKDoubleGetCall(static_cast<int32_t>(i), &calls[i]);
        return calls;
    }
    // The function codes alone. Comparing them with a whole list checks the order and also that no
    // further call was made.
    static std::vector<int32_t> Functions() {
        std::vector<int32_t> out;
        for (const auto& c : Calls()) out.push_back(c.function);
        return out;
    }
    // The first two bytes of the value as the double recorded them at the call, which for a read
    // means before anything was stored.
    static uint16_t BytesAsFlag(const ZKDoubleCall& call) {
        uint16_t v = 0;
        std::memcpy(&v, call.valueBytes, sizeof v);
        return v;
    }

    // The path build every operation starts with, and the path it made.
    static void ExpectPathBuild(const ZKDoubleCall& call) {
        EXPECT_EQ(call.function, ZKD_MAKE_PATH);
        EXPECT_EQ(call.productId, 34);
        EXPECT_EQ(call.pathType, 64);
        EXPECT_STREQ(call.extension, "ini");
        EXPECT_STREQ(call.fileName, zktest::kSetsFile);
    }
    // A read of the setting into buffer, with the buffer as its own default.
    static void ExpectSettingRead(const ZKDoubleCall& read, const ZKDoubleCall& pathBuild) {
        EXPECT_EQ(read.function, ZKD_READ_VALUE);
        EXPECT_STREQ(read.section, zktest::kSetsSection);
        EXPECT_STREQ(read.key, zktest::kSetsKey);
        EXPECT_EQ(read.valueType, 4);
        EXPECT_NE(read.value, nullptr);
        EXPECT_NE(read.sizePointer, nullptr);
        EXPECT_EQ(read.size, 2);
        // With one address for both value and default, whatever the operation put there before the
        // read is also what stays when the read finds nothing usable.
        EXPECT_EQ(read.defaultValue, read.value);
        EXPECT_EQ(read.defaultSize, 2);
        // Addresses are compared, not text: the read must be given the very block that the path
        // build returned.
        EXPECT_EQ(read.pathPointer, reinterpret_cast<const char*>(pathBuild.block));
        EXPECT_EQ(read.flags, 1);
    }
    static void ExpectFreeOf(const ZKDoubleCall& free, const ZKDoubleCall& pathBuild) {
        EXPECT_EQ(free.function, ZKD_FREE);
        EXPECT_EQ(free.block, pathBuild.block);
    }
};

// ---- TIRNGetSNMPSetsStatus ------------------------------------------------

TEST_F(SetsContract, GetBuildsPathReadsIntoTheCallersValueThenReleasesThePath) {
    // Scripts the answer to the next read: status 0, and 1 stored into the value.
    ZKDoublePushRead(0, 1, 1);
    uint16_t enabled = kUntouched;
    EXPECT_EQ(tirn.getSets(0, &enabled), 0);
    EXPECT_EQ(enabled, 1);

    auto calls = Calls();
    // Has to be an ASSERT, because the lines below index calls[0] to calls[2] and a shorter record
    // would be read past its end.
    ASSERT_EQ(Functions(), (std::vector<int32_t>{ZKD_MAKE_PATH, ZKD_READ_VALUE, ZKD_FREE}));
    ExpectPathBuild(calls[0]);
    ExpectSettingRead(calls[1], calls[0]);
    // The support library stores straight into the caller's variable, with no scratch copy
    // between.
    EXPECT_EQ(calls[1].value, &enabled);
    EXPECT_EQ(BytesAsFlag(calls[1]), 0) << "the value must be cleared before the read";
    ExpectFreeOf(calls[2], calls[0]);
}

// One row: the flag passed, the scripted read (status, whether it stores, what it stores), then
// the expected result and final value. In {0, 7, false, 0, 301, 0} the read answers 7 and stores
// nothing, so flag 0 gives 301 and the caller finds 0.
struct GetCase {
    uint16_t absentOk;
    int32_t readStatus;
    bool stores;
    uint16_t stored;
    int32_t result;
    uint16_t enabled;
};

class GetMapping : public SetsContract, public ::testing::WithParamInterface<GetCase> {};

TEST_P(GetMapping, MapsTheReadStatusAndLeavesWhatTheReadLeft) {
    const GetCase& c = GetParam();
    ZKDoublePushRead(c.readStatus, c.stores, c.stored);
    // No row expects 5, so a variable that was neither cleared nor stored to fails every row.
    uint16_t enabled = 5;
    EXPECT_EQ(tirn.getSets(c.absentOk, &enabled), c.result);
    EXPECT_EQ(enabled, c.enabled);
    EXPECT_EQ(Functions(), (std::vector<int32_t>{ZKD_MAKE_PATH, ZKD_READ_VALUE, ZKD_FREE}));
}

// Among the flags for an absent setting, 2 and 0xFFFF rule out a test for any non-zero value, and
// 0x0101, whose low byte is 1, rules out a test of that byte alone.
INSTANTIATE_TEST_SUITE_P(Table, GetMapping, ::testing::Values(
    // stored values come back as delivered, not turned into 0 or 1
    GetCase{0, 0, true, 1, 0, 1},
    GetCase{1, 0, true, 0, 0, 0},
    GetCase{0, 0, true, 7, 0, 7},
    GetCase{0, 0, true, 0xFFFF, 0, 0xFFFF},
    // absent: success only for exactly 1
    GetCase{1, 7, false, 0, 0, 0},
    GetCase{1, 260, false, 0, 0, 0},
    GetCase{0, 7, false, 0, 301, 0},
    GetCase{0, 260, false, 0, 301, 0},
    GetCase{2, 260, false, 0, 301, 0},
    GetCase{0xFFFF, 7, false, 0, 301, 0},
    GetCase{0x0101, 260, false, 0, 301, 0},
    // read made but value unusable: success, the default 0 stays
    GetCase{0, 262, false, 0, 0, 0},
    GetCase{0, 263, false, 0, 0, 0},
    GetCase{1, 264, false, 0, 0, 0},
    // whatever the support library stored, even on a failure, is left there
    GetCase{0, 263, true, 9, 0, 9},
    // every other status is passed on unchanged, own codes and negatives too
    GetCase{0, 261, false, 0, 261, 0},
    GetCase{1, 265, false, 0, 265, 0},
    GetCase{0, 6, false, 0, 6, 0},
    GetCase{0, 8, false, 0, 8, 0},
    GetCase{1, 259, false, 0, 259, 0},
    GetCase{0, -1, false, 0, -1, 0},
    GetCase{0, 301, false, 0, 301, 0},
    GetCase{0, 271, false, 0, 271, 0},
    GetCase{1, INT_MIN, false, 0, INT_MIN, 0},
    GetCase{0, INT_MAX, true, 1, INT_MAX, 1}));

// The value is cleared only once there is a path, so this failure leaves it alone. Nothing was
// obtained, so no release may follow either.
TEST_F(SetsContract, GetWithoutPathFailsAndLeavesTheCallersValue) {
    ZKDoubleFailPathBuild(1);
    uint16_t enabled = kUntouched;
    EXPECT_EQ(tirn.getSets(1, &enabled), -1);
    EXPECT_EQ(enabled, kUntouched);
    EXPECT_EQ(Functions(), (std::vector<int32_t>{ZKD_MAKE_PATH}));
}

// The pointer is checked before the path is built, and the flag makes no difference to the answer.
TEST_F(SetsContract, GetWithNullValuePointerIsRefusedBeforeAnyCall) {
    EXPECT_EQ(tirn.getSets(1, nullptr), 271);
    EXPECT_EQ(tirn.getSets(0, nullptr), 271);
    EXPECT_EQ(ZKDoubleCallCount(), 0);
}

// ---- TIRNEnableSNMPSets / TIRNDisableSNMPSets ------------------------------

struct Switch {
    const char* name;
    // Points to the member of TirnExports that holds the function, so the table can be a constant
    // while the function itself is looked up in tirn at the call.
    decltype(&TIRNEnableSNMPSets) zktest::TirnExports::*store;
    uint16_t written;
};
// The two operations differ only in the value they write, so every SwitchContract test runs once
// for each.
constexpr Switch kSwitches[] = {{"Enable", &zktest::TirnExports::enableSets, 1},
                               {"Disable", &zktest::TirnExports::disableSets, 0}};

class SwitchContract : public SetsContract, public ::testing::WithParamInterface<Switch> {
protected:
    int32_t Call(uint16_t flag) { return (tirn.*GetParam().store)(flag); }

    void ExpectWrite(const ZKDoubleCall& write, const ZKDoubleCall& pathBuild) {
        EXPECT_EQ(write.function, ZKD_WRITE_VALUE);
        EXPECT_STREQ(write.section, zktest::kSetsSection);
        EXPECT_STREQ(write.key, zktest::kSetsKey);
        EXPECT_EQ(write.valueType, 4);
        EXPECT_EQ(write.size, 2);
        // The bytes are only worth comparing when two were recorded. A failure here leaves this
        // helper, not the test that called it.
        ASSERT_EQ(write.valueCount, 2);
        EXPECT_EQ(BytesAsFlag(write), GetParam().written);
        EXPECT_EQ(write.pathPointer, reinterpret_cast<const char*>(pathBuild.block));
        EXPECT_EQ(write.flags, 1);
    }
};

TEST_P(SwitchContract, FlagZeroChecksExistenceWithScratchPresetToTheNewValueThenWrites) {
    // The read stores 0x1234 into the scratch value, yet the write must still carry 1 or 0: what
    // the existence check reads must not reach the file.
    ZKDoublePushRead(0, 1, 0x1234);
    EXPECT_EQ(Call(0), 0);
    auto calls = Calls();
    ASSERT_EQ(Functions(),
              (std::vector<int32_t>{ZKD_MAKE_PATH, ZKD_READ_VALUE, ZKD_WRITE_VALUE, ZKD_FREE}));
    ExpectPathBuild(calls[0]);
    ExpectSettingRead(calls[1], calls[0]);
    EXPECT_EQ(BytesAsFlag(calls[1]), GetParam().written) << "scratch preset to the value to be written";
    ExpectWrite(calls[2], calls[0]);
    ExpectFreeOf(calls[3], calls[0]);
}

TEST_P(SwitchContract, NonZeroFlagWritesWithoutReading) {
    // 0x8000 has a low byte of zero, so it shows that all 16 bits of the flag count.
    for (uint16_t flag : {uint16_t{1}, uint16_t{2}, uint16_t{0x8000}, uint16_t{0xFFFF}}) {
        SCOPED_TRACE(flag);
        ZKDoubleReset();
        EXPECT_EQ(Call(flag), 0);
        auto calls = Calls();
        ASSERT_EQ(Functions(), (std::vector<int32_t>{ZKD_MAKE_PATH, ZKD_WRITE_VALUE, ZKD_FREE}));
        ExpectWrite(calls[1], calls[0]);
        ExpectFreeOf(calls[2], calls[0]);
    }
}

TEST_P(SwitchContract, AbsentSettingWithFlagZeroIsNotPresentAndNothingIsWritten) {
    // The same two statuses that getSets takes for an absent setting. The path is still released
    // on this early way out.
    for (int32_t absent : {7, 260}) {
        SCOPED_TRACE(absent);
        ZKDoubleReset();
        ZKDoublePushRead(absent, 0, 0);
        EXPECT_EQ(Call(0), 301);
        EXPECT_EQ(Functions(), (std::vector<int32_t>{ZKD_MAKE_PATH, ZKD_READ_VALUE, ZKD_FREE}));
    }
}

TEST_P(SwitchContract, AnyOtherExistenceStatusIsIgnoredAndTheWriteFollows) {
    // Only 7 and 260 stop the write. Even 261, 265 and -1, which getSets hands to its caller, are
    // dropped here, and the result is that of the write.
    for (int32_t status : {0, 262, 263, 264, 261, 265, 301, -1}) {
        SCOPED_TRACE(status);
        ZKDoubleReset();
        ZKDoublePushRead(status, 0, 0);
        EXPECT_EQ(Call(0), 0);
        EXPECT_EQ(Functions(),
                  (std::vector<int32_t>{ZKD_MAKE_PATH, ZKD_READ_VALUE, ZKD_WRITE_VALUE, ZKD_FREE}));
    }
}

TEST_P(SwitchContract, ReturnsTheWriteStatusExactly) {
    // From a write, 7 and 260 come back as they are; they become 301 only when the existence check
    // returns them.
    for (int32_t status : {0, 5, 7, 260, 271, 301, 282, -1, -300, INT_MIN, INT_MAX}) {
        for (uint16_t flag : {uint16_t{0}, uint16_t{1}}) {
            SCOPED_TRACE(::testing::Message() << "status " << status << " flag " << flag);
            ZKDoubleReset();
            // Used only with flag 0; with flag 1 there is no read to answer.
            ZKDoublePushRead(0, 0, 0);
            ZKDoublePushWrite(status);
            EXPECT_EQ(Call(flag), status);
        }
    }
}

// The flag is of no account without a path: both ways end in -1 after the failed build, with
// nothing to release.
TEST_P(SwitchContract, WithoutPathFailsWithoutReadingOrWriting) {
    for (uint16_t flag : {uint16_t{0}, uint16_t{1}}) {
        SCOPED_TRACE(flag);
        ZKDoubleReset();
        ZKDoubleFailPathBuild(1);
        EXPECT_EQ(Call(flag), -1);
        EXPECT_EQ(Functions(), (std::vector<int32_t>{ZKD_MAKE_PATH}));
    }
}

// Names the instances Enable and Disable instead of 0 and 1. GoogleTest needs these names to be
// unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(Both, SwitchContract, ::testing::ValuesIn(kSwitches),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
