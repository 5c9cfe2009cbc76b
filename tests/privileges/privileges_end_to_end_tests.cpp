// The privilege settings on real INI files, through the real support library:
// what the getters make of files written by hand or by the Windows profile
// functions, and what the setters leave in the files.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ini_layout.h"
#include "ini_sandbox.h"
#include "tirn_test.h"
#include "zksupt.h"
#include "zktirn.h"

namespace {

constexpr uint32_t kUntouched = 0xBDBDBDBDu;
constexpr int32_t kInvalid = ZKTIRN_STATUS_INVALID_PARAMETER;

using namespace zktest;  // the agent's file, section and key names
constexpr const char* kGroup1Level = FindAgentGroup(1)->levelKey;
constexpr const char* kGroup3Level = FindAgentGroup(3)->levelKey;
constexpr const char* kGroup7Level = FindAgentGroup(7)->levelKey;
constexpr const char* kGroup1Permission = FindAgentGroup(1)->permissionKey;
constexpr const char* kGroup3Permission = FindAgentGroup(3)->permissionKey;
constexpr const char* kGroup7Permission = FindAgentGroup(7)->permissionKey;

// ---- Reading files the way a person checks them ---------------------------

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Lines as stored, line ends included where they were CRLF.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    out.push_back(text.substr(start));
    return out;
}

bool IsKeyLine(const std::string& line, const std::string& key) {
    const auto eq = line.find('=');
    return eq != std::string::npos && SameName(Trim(line.substr(0, eq)), key);
}

// Every line but those of the key: what a write of that key must not touch.
std::vector<std::string> OtherLines(const std::string& text, const std::string& key) {
    std::vector<std::string> out;
    for (const auto& line : Lines(text))
        if (!IsKeyLine(line, key)) out.push_back(line);
    return out;
}

// The first value of the key in the section, as it stands in the file.
std::optional<std::string> Stored(const std::string& text, const std::string& section, const std::string& key) {
    bool inSection = false;
    for (const auto& raw : Lines(text)) {
        const std::string line = Trim(raw);
        if (!line.empty() && line.front() == '[') {
            const auto close = line.find(']');
            inSection = close != std::string::npos && SameName(Trim(line.substr(1, close - 1)), section);
        } else if (inSection && IsKeyLine(line, key)) {
            return Trim(line.substr(line.find('=') + 1));
        }
    }
    return std::nullopt;
}

class PrivilegesEndToEnd : public zktest::TirnTest {
protected:
    // Writes the file, or makes sure it is absent.
    void Put(const char* file, const std::optional<std::string>& bytes) {
        if (bytes) {
            ini_.Write(file, *bytes);
        } else {
            std::error_code ec;
            std::filesystem::remove(ini_.PathOf(file), ec);
        }
    }
    std::string Contents(const char* file) const { return ini_.Read(file).value_or("(no file)"); }

    uint32_t AccessLevel() {
        uint32_t level = kUntouched;
        EXPECT_EQ(tirn.getAccess(&level), 0);
        return level;
    }
    uint32_t GroupLevel(uint32_t group) {
        uint32_t level = kUntouched;
        EXPECT_EQ(tirn.getGroup(group, &level), 0) << "group " << group;
        return level;
    }

    zktest::IniSandbox ini_;
};

std::string AccessFile(const char* level) {
    // Another section with the same key must not be taken for the setting.
    return "; access levels\r\n" + Section("Other", Entry(kAccessKey, "poweruser")) + "\r\n" +
           Section(kAccessSection, Entry(kAccessKey, level));
}

// The group levels file with a line for each group, in the order 1, 3, 7.
std::string Levels(const char* group1, const char* group3, const char* group7) {
    return Section(kGroupSection,
                   Entry(kGroup1Level, group1) + Entry(kGroup3Level, group3) + Entry(kGroup7Level, group7));
}

// ---- User access level ----------------------------------------------------

TEST_F(PrivilegesEndToEnd, AccessLevelIsTheDynamicOverTheStaticOverUser) {
    const std::optional<std::string> none;
    const std::string sectionWithoutKey = Section(kAccessSection, Entry("something.else", "admin"));
    const struct {
        std::optional<std::string> fromStatic, fromDynamic;
        uint32_t effective;
    } cases[] = {
        {none, none, 1},
        {AccessFile("admin"), none, 7},
        {AccessFile("admin"), sectionWithoutKey, 7},
        {AccessFile("admin"), AccessFile("user"), 1},
        {none, AccessFile("poweruser"), 3},
        {AccessFile("poweruser"), AccessFile("DEFAULT"), 3},
        {AccessFile("admin"), AccessFile("INVALID"), 7},
        {none, AccessFile("DEFAULT"), 1},
        {AccessFile("INVALID"), AccessFile("INVALID"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("static: ") + c.fromStatic.value_or("(no file)") + "\ndynamic: " +
                     c.fromDynamic.value_or("(no file)"));
        Put(kAccessStaticFile, c.fromStatic);
        Put(kAccessDynamicFile, c.fromDynamic);
        EXPECT_EQ(AccessLevel(), c.effective);
    }
}

TEST_F(PrivilegesEndToEnd, AccessSetChangesOnlyItsLineOfTheDynamicFile) {
    const std::string staticFile = AccessFile("admin");
    const std::string dynamicFile =
        "; written by hand\r\n" + Section(kAccessSection, "other.key = 1\r\n" + Entry(kAccessKey, "admin")) +
        "\r\n[More]\r\nx=y\r\n";
    ini_.Write(kAccessStaticFile, staticFile);
    ini_.Write(kAccessDynamicFile, dynamicFile);

    const struct {
        uint32_t level;
        const char* name;
    } cases[] = {{3, "poweruser"}, {1, "user"}, {7, "admin"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tirn.setAccess(c.level), 0);
        const std::string after = Contents(kAccessDynamicFile);
        EXPECT_EQ(Stored(after, kAccessSection, kAccessKey), c.name) << after;
        EXPECT_EQ(OtherLines(after, kAccessKey), OtherLines(dynamicFile, kAccessKey)) << after;
        EXPECT_EQ(Contents(kAccessStaticFile), staticFile);
        // The dynamic level wins, also below the static "admin".
        EXPECT_EQ(AccessLevel(), c.level);
    }
    EXPECT_EQ(ini_.Listing(), std::string(kAccessDynamicFile) + "\n" + kAccessStaticFile + "\n");
}

TEST_F(PrivilegesEndToEnd, AccessSetCreatesTheDynamicFileWhereThereIsNone) {
    ini_.Write(kAccessStaticFile, AccessFile("admin"));
    EXPECT_EQ(tirn.setAccess(3), 0);
    EXPECT_EQ(Stored(Contents(kAccessDynamicFile), kAccessSection, kAccessKey), "poweruser");
    EXPECT_EQ(AccessLevel(), 3u);
}

TEST_F(PrivilegesEndToEnd, RefusedSetsLeaveEveryFileAsItWas) {
    const std::string access = AccessFile("poweruser");
    const std::string groups = Section(kGroupSection, Entry(kGroup3Level, "admin"));
    const std::string permissions = Section(kPermissionSection, Entry(kGroup1Permission, "0"));
    ini_.Write(kAccessDynamicFile, access);
    ini_.Write(kGroupDynamicFile, groups);
    ini_.Write(kGroupStaticFile, permissions);

    EXPECT_EQ(tirn.setAccess(2), kInvalid);
    EXPECT_EQ(tirn.setAccess(0), kInvalid);
    EXPECT_EQ(tirn.setGroup(2, 3), kInvalid);
    EXPECT_EQ(tirn.setGroup(1, 3), kInvalid);  // permission stored as 0
    EXPECT_EQ(tirn.setGroup(3, 1), kInvalid);  // below the base level
    EXPECT_EQ(tirn.setGroup(3, 4), kInvalid);

    EXPECT_EQ(Contents(kAccessDynamicFile), access);
    EXPECT_EQ(Contents(kGroupDynamicFile), groups);
    EXPECT_EQ(Contents(kGroupStaticFile), permissions);
    EXPECT_EQ(ini_.Listing(),
              std::string(kAccessDynamicFile) + "\n" + kGroupDynamicFile + "\n" + kGroupStaticFile + "\n");
}

// ---- User group levels ----------------------------------------------------

TEST_F(PrivilegesEndToEnd, GroupLevelIsTheStoredLevelButNeverBelowTheBase) {
    const struct {
        std::optional<std::string> file;
        uint32_t group1, group3, group7;
    } cases[] = {
        {std::nullopt, 1, 3, 7},
        {Section(kGroupSection, ""), 1, 3, 7},
        {Levels("admin", "DEFAULT", "user"), 7, 3, 7},
        {Levels("poweruser", "admin", "INVALID"), 3, 7, 7},
        {Levels("INVALID", "user", "poweruser"), 1, 3, 7},
        // Group levels come from their own section only.
        {Section(kPermissionSection, Entry(kGroup1Level, "admin")) +
             Section(kGroupSection, Entry(kGroup3Level, "admin")),
         1, 7, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.value_or("(no file)"));
        Put(kGroupDynamicFile, c.file);
        EXPECT_EQ(GroupLevel(1), c.group1);
        EXPECT_EQ(GroupLevel(3), c.group3);
        EXPECT_EQ(GroupLevel(7), c.group7);
    }
}

TEST_F(PrivilegesEndToEnd, GroupOneCannotBeSetWithoutItsPermissionInTheStaticFile) {
    const std::optional<std::string> statics[] = {
        std::nullopt,
        Section(kPermissionSection, Entry(kGroup3Permission, "1") + Entry(kGroup7Permission, "1")),
        // The permission in another section does not count...
        Section(kGroupSection, Entry(kGroup1Permission, "1")),
    };
    // ...nor in another static file.
    ini_.Write(kAccessStaticFile, Section(kPermissionSection, Entry(kGroup1Permission, "1")));
    for (const auto& s : statics) {
        SCOPED_TRACE(s.value_or("(no file)"));
        Put(kGroupStaticFile, s);
        for (uint32_t level : {1u, 3u, 7u}) EXPECT_EQ(tirn.setGroup(1, level), kInvalid) << "level " << level;
        EXPECT_FALSE(ini_.Read(kGroupDynamicFile).has_value());
        EXPECT_EQ(GroupLevel(1), 1u);
    }
}

TEST_F(PrivilegesEndToEnd, PermissionStoredTrueLetsGroupOneBeRaisedToPoweruser) {
    const std::string permissions = Section(kPermissionSection, Entry(kGroup1Permission, "1"));
    const std::string levels =
        "; group levels\r\n" + Section(kGroupSection, Entry(kGroup3Level, "admin")) + "\r\n[Tail]\r\nkeep=me\r\n";
    ini_.Write(kGroupStaticFile, permissions);
    ini_.Write(kGroupDynamicFile, levels);

    EXPECT_EQ(tirn.setGroup(1, 3), 0);
    const std::string after = Contents(kGroupDynamicFile);
    EXPECT_EQ(Stored(after, kGroupSection, kGroup1Level), "poweruser") << after;
    EXPECT_EQ(OtherLines(after, kGroup1Level), OtherLines(levels, kGroup1Level)) << after;
    EXPECT_EQ(Contents(kGroupStaticFile), permissions);
    EXPECT_EQ(GroupLevel(1), 3u);
    EXPECT_EQ(GroupLevel(3), 7u);
    EXPECT_EQ(ini_.Listing(), std::string(kGroupDynamicFile) + "\n" + kGroupStaticFile + "\n");
}

TEST_F(PrivilegesEndToEnd, ResettingAGroupToItsBaseRemovesTheStoredLevel) {
    const std::string levels = Levels("poweruser", "admin", "admin") + "\r\n[Tail]\r\nkeep=me\r\n";
    ini_.Write(kGroupDynamicFile, levels);

    EXPECT_EQ(tirn.setGroup(3, 3), 0);
    const std::string after = Contents(kGroupDynamicFile);
    EXPECT_EQ(Stored(after, kGroupSection, kGroup3Level), std::nullopt) << after;
    EXPECT_EQ(OtherLines(after, kGroup3Level), OtherLines(levels, kGroup3Level)) << after;
    EXPECT_EQ(Lines(after).size(), Lines(levels).size() - 1) << after;
    EXPECT_EQ(GroupLevel(3), 3u);
    EXPECT_EQ(GroupLevel(1), 3u);
    EXPECT_EQ(GroupLevel(7), 7u);

    // With no stored level left, a reset again still succeeds and changes nothing.
    EXPECT_EQ(tirn.setGroup(3, 3), 0);
    EXPECT_EQ(OtherLines(Contents(kGroupDynamicFile), kGroup3Level), OtherLines(levels, kGroup3Level));
    EXPECT_EQ(ini_.Listing(), std::string(kGroupDynamicFile) + "\n");
}

// The static file is there but cannot be read: the set fails closed with the
// read's status, whatever the group's default, and writes nothing. (Both
// groups may be set by default, and the file says they may not.)
TEST_F(PrivilegesEndToEnd, GroupSetFailsClosedWhenThePermissionFileCannotBeRead) {
    const std::string permissions =
        Section(kPermissionSection, Entry(kGroup3Permission, "0") + Entry(kGroup7Permission, "0"));
    const std::string levels =
        Section(kGroupSection, Entry(kGroup3Level, "poweruser") + Entry(kGroup7Level, "admin"));
    const struct {
        const char* what;
        std::string file;
        bool heldWithoutSharing;
        int32_t status;
    } cases[] = {
        {"held open without sharing", permissions, true, SM_STATUS_LOCK_TIMEOUT},
        {"with a NUL byte", permissions + std::string(1, '\0') + "\r\n", false, SM_STATUS_MALFORMED},
    };
    for (const auto& c : cases) {
        for (const uint32_t group : {3u, 7u}) {
            SCOPED_TRACE(std::string(c.what) + ", group " + std::to_string(group));
            ini_.Write(kGroupStaticFile, c.file);
            ini_.Write(kGroupDynamicFile, levels);
            HANDLE held = INVALID_HANDLE_VALUE;
            if (c.heldWithoutSharing) {
                held = CreateFileA(ini_.PathOf(kGroupStaticFile).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
                ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
            }
            EXPECT_EQ(tirn.setGroup(group, 7), c.status);
            if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
            EXPECT_EQ(Contents(kGroupDynamicFile), levels);
        }
    }
    // Readable again, the stored 0 refuses as it should.
    ini_.Write(kGroupStaticFile, permissions);
    EXPECT_EQ(tirn.setGroup(3, 7), kInvalid);
    EXPECT_EQ(Contents(kGroupDynamicFile), levels);
}

// The permission as a person or another tool may have written it. The
// profile functions read each of the first values as 0: one that the library
// cannot read as a boolean refuses like a stored 0, and so does one the
// profile functions would read as non-zero, since the library cannot tell
// which was meant. No file, no key or an empty value keeps the default, which
// lets groups 3 and 7 be set.
TEST_F(PrivilegesEndToEnd, APermissionThatIsNoBooleanRefusesTheSetAndNothingElseDoes) {
    const std::string levels = Section(kGroupSection, Entry(kGroup3Level, "poweruser") + Entry(kGroup7Level, "admin"));
    constexpr int32_t kAllowed = 0;
    const struct {
        std::optional<std::string> value;  // of both groups' keys; none: no key
        int32_t result;
    } cases[] = {
        {"0 ; locked by policy", kInvalid},
        {"0x0", kInvalid},
        {"0.", kInvalid},
        {"0,", kInvalid},
        {"O", kInvalid},
        {"0\t; comment", kInvalid},
        {"1 ; allowed", kInvalid},
        {"65536", kInvalid},
        {"-32769", kInvalid},
        {"0", kInvalid},
        {"", kAllowed},
        {" \t ", kAllowed},
        {std::nullopt, kAllowed},
        {"1", kAllowed},
    };
    for (const auto& c : cases) {
        const std::string permissions =
            Section(kPermissionSection, c.value ? Entry(kGroup3Permission, *c.value) + Entry(kGroup7Permission, *c.value)
                                                : Entry("other", "0"));
        // Group 3 raised to admin writes its key; group 7 reset to admin removes it.
        for (const uint32_t group : {3u, 7u}) {
            SCOPED_TRACE(testing::Message() << "stored \"" << c.value.value_or("(no key)") << "\", group " << group);
            ini_.Write(kGroupStaticFile, permissions);
            ini_.Write(kGroupDynamicFile, levels);
            EXPECT_EQ(tirn.setGroup(group, 7), c.result);
            if (c.result == kAllowed)
                EXPECT_NE(Contents(kGroupDynamicFile), levels);
            else
                EXPECT_EQ(Contents(kGroupDynamicFile), levels);
            EXPECT_EQ(Contents(kGroupStaticFile), permissions);
        }
    }
    // No static file at all: the defaults.
    Put(kGroupStaticFile, std::nullopt);
    ini_.Write(kGroupDynamicFile, levels);
    EXPECT_EQ(tirn.setGroup(3, 7), kAllowed);
    EXPECT_EQ(Stored(Contents(kGroupDynamicFile), kGroupSection, kGroup3Level), "admin");
    EXPECT_EQ(ini_.Listing(), std::string(kGroupDynamicFile) + "\n");
}

// ---- Files written by the Windows profile functions -----------------------

TEST_F(PrivilegesEndToEnd, GettersReadFilesWrittenByTheProfileFunctions) {
    std::filesystem::create_directories(ini_.folder());
    auto profile = [this](const char* file, const char* section, const char* key, const char* value) {
        ASSERT_TRUE(WritePrivateProfileStringA(section, key, value, ini_.PathOf(file).c_str()))
            << file << " " << GetLastError();
    };
    profile(kAccessStaticFile, kAccessSection, kAccessKey, "admin");
    profile(kAccessDynamicFile, "Other", "unrelated", "1");
    profile(kAccessDynamicFile, kAccessSection, kAccessKey, "poweruser");
    profile(kGroupStaticFile, kPermissionSection, kGroup1Permission, "1");
    profile(kGroupStaticFile, kPermissionSection, kGroup3Permission, "0");
    profile(kGroupDynamicFile, kGroupSection, kGroup1Level, "admin");
    profile(kGroupDynamicFile, kGroupSection, kGroup7Level, "user");

    EXPECT_EQ(AccessLevel(), 3u);
    EXPECT_EQ(GroupLevel(1), 7u);
    EXPECT_EQ(GroupLevel(3), 3u);
    EXPECT_EQ(GroupLevel(7), 7u);
    // The permissions as the profile functions wrote them.
    EXPECT_EQ(tirn.setGroup(3, 7), kInvalid);
    EXPECT_EQ(tirn.setGroup(1, 3), 0);
    EXPECT_EQ(GroupLevel(1), 3u);

    // And what the setter wrote reads back through the profile functions.
    char value[32] = {};
    GetPrivateProfileStringA(kGroupSection, kGroup1Level, "", value, sizeof value, ini_.PathOf(kGroupDynamicFile).c_str());
    EXPECT_STREQ(value, "poweruser");
    GetPrivateProfileStringA(kGroupSection, kGroup7Level, "", value, sizeof value, ini_.PathOf(kGroupDynamicFile).c_str());
    EXPECT_STREQ(value, "user");
}

}  // namespace
