// The set-request switch against the real support library and real files.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ini_layout.h"
#include "ini_sandbox.h"
#include "tirn_test.h"
#include "zktirn.h"

namespace {

using SetFn = decltype(&TIRNEnableSNMPSets);

using zktest::Entry;
using zktest::kSetsKey;
using zktest::kSetsSection;
using zktest::Section;
constexpr const char* kFile = zktest::kSetsFile;

class SetsEndToEnd : public zktest::TirnTest {
protected:
    // The file's exact bytes, or no value when there is no file, which keeps a missing file apart
    // from an empty one.
    std::optional<std::string> File() const { return ini_.Read(kFile); }
    // What the Windows profile reader sees, as other components of the agent read it.
    int ProfileValue() const {
        // The default -1 stands for a missing key, since the switch writes only 0 or 1. The API
        // returns it as unsigned, and the cast makes it -1 again.
        return static_cast<int>(GetPrivateProfileIntA(kSetsSection, kSetsKey, -1,
                                                      ini_.PathOf(kFile).c_str()));
    }

    zktest::IniSandbox ini_;
};

// The setting's section without the key, and the key in another section.
const std::string kSetsSectionPart = "; agent settings\r\n" + Section(kSetsSection, "community.read=public\r\n");
// Holds the right key with the value 1 under the wrong section, so a search that ignored sections
// would find it.
const std::string kOtherSectionPart = "\r\n" + Section("Other", Entry(kSetsKey, "1"));
// Must stay defined above kAbsentFiles, which takes its c_str() at start-up: objects in one source
// file are initialised in the order of their definition.
const std::string kKeyInAnotherSection = kSetsSectionPart + kOtherSectionPart;

// An absent setting: no file at all, or a file without the key.
const char* const kAbsentFiles[] = {
    nullptr,
    "",
    kKeyInAnotherSection.c_str(),
};

// The setting written by hand: LF line ends and blanks around '='.
std::string HandWritten(const char* value) {
    return std::string("[").append(kSetsSection).append("]\n").append(kSetsKey).append(" = ").append(value).append("\n");
}

TEST_F(SetsEndToEnd, AbsentSettingWithFlagZeroIsRefusedAndTheFileStaysAsItWas) {
    for (const char* initial : kAbsentFiles) {
        SCOPED_TRACE(initial ? initial : "(no file)");
        // The result of the deletion is not checked, because there may be no file to delete.
        if (initial) ini_.Write(kFile, initial); else DeleteFileA(ini_.PathOf(kFile).c_str());
        EXPECT_EQ(tirn.enableSets(0), 301);
        EXPECT_EQ(tirn.disableSets(0), 301);
        // Where there was no file, the refused calls must not have created one.
        EXPECT_EQ(File(), initial ? std::optional<std::string>(initial) : std::nullopt);

        uint16_t enabled = 5;
        EXPECT_EQ(tirn.getSets(0, &enabled), 301);
        EXPECT_EQ(enabled, 0);
        // Set to 5 again before each call, so that each one has to clear it itself.
        enabled = 5;
        EXPECT_EQ(tirn.getSets(2, &enabled), 301);
        EXPECT_EQ(enabled, 0);
        enabled = 5;
        EXPECT_EQ(tirn.getSets(1, &enabled), 0);
        EXPECT_EQ(enabled, 0);
    }
}

TEST_F(SetsEndToEnd, NonZeroFlagCreatesTheSettingAndKeepsEveryOtherLine) {
    const std::string initial = kAbsentFiles[2];
    struct {
        const SetFn* op;
        uint16_t flag;
        int stored;
    } cases[] = {{&tirn.enableSets, 1, 1}, {&tirn.disableSets, 2, 0}, {&tirn.enableSets, 0xFFFF, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        // Puts back the file without the key, so that every case has to create the setting anew.
        ini_.Write(kFile, initial);
        EXPECT_EQ((*c.op)(c.flag), 0);
        EXPECT_EQ(ProfileValue(), c.stored);
        const std::string after = File().value_or("");
        // rfind from position 0 tests for a prefix: the lines already in the section must stay in
        // front, with the new key after them.
        EXPECT_EQ(after.rfind(kSetsSectionPart, 0), 0u) << after;
        EXPECT_NE(after.find(kOtherSectionPart), std::string::npos) << after;

        uint16_t enabled = 5;
        EXPECT_EQ(tirn.getSets(0, &enabled), 0);
        EXPECT_EQ(enabled, c.stored);
    }
}

TEST_F(SetsEndToEnd, MissingFileAndFolderAreCreatedByAForcedWrite) {
    // Nothing was written to the sandbox before this call, so the write has no file to start from.
    EXPECT_EQ(tirn.enableSets(1), 0);
    EXPECT_EQ(ProfileValue(), 1);
}

TEST_F(SetsEndToEnd, StoredSettingIsChangedWhateverTheFlag) {
    ini_.Write(kFile, HandWritten("1"));
    EXPECT_EQ(tirn.disableSets(0), 0);
    // Only the digit may change; the LF line ends and the blanks around '=' have to survive.
    EXPECT_EQ(File(), HandWritten("0"));
    for (uint16_t flag : {uint16_t{0}, uint16_t{1}, uint16_t{2}}) {
        uint16_t enabled = 5;
        EXPECT_EQ(tirn.getSets(flag, &enabled), 0);
        EXPECT_EQ(enabled, 0);
    }
    EXPECT_EQ(tirn.enableSets(0), 0);
    EXPECT_EQ(File(), HandWritten("1"));
    // Enabling what is already enabled succeeds as well.
    EXPECT_EQ(tirn.enableSets(0), 0);
    EXPECT_EQ(tirn.disableSets(7), 0);
    EXPECT_EQ(ProfileValue(), 0);
}

TEST_F(SetsEndToEnd, GetReportsTheStoredValueAsTheSupportLibraryReadsIt) {
    // Text that is no usable value still gives success with 0. So does 70000, which does not fit
    // in 16 bits: it must not wrap round to 4464 (70000 - 65536).
    struct {
        const char* stored;
        int32_t result;
        uint16_t enabled;
    } cases[] = {
        {"1", 0, 1},        {"0", 0, 0},     {"5", 0, 5},   {"yes", 0, 1}, {"Off", 0, 0},
        {"", 0, 0},         {"maybe", 0, 0}, {"70000", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ini_.Write(kFile, std::string("[mib manager]\r\nSNMPSETS.ENABLED=") + c.stored + "\r\n");
        uint16_t enabled = 0xBEEF;
        EXPECT_EQ(tirn.getSets(0, &enabled), c.result);
        EXPECT_EQ(enabled, c.enabled);
    }
}

TEST_F(SetsEndToEnd, SettingWrittenByTheProfileApiIsRead) {
    // The profile API creates a missing file but not a missing folder, so the folder has to be
    // there first.
    CreateDirectoryA(ini_.folder().c_str(), nullptr);
    ASSERT_TRUE(WritePrivateProfileStringA(kSetsSection, kSetsKey, "1", ini_.PathOf(kFile).c_str()));
    uint16_t enabled = 0;
    EXPECT_EQ(tirn.getSets(0, &enabled), 0);
    EXPECT_EQ(enabled, 1);
    // Flag 0 writes only when the key is found, so this also shows that the existence check sees a
    // key the profile API wrote.
    EXPECT_EQ(tirn.disableSets(0), 0);
    EXPECT_EQ(ProfileValue(), 0);
}

}  // namespace
