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

#include "ini_sandbox.h"
#include "tirn_test.h"
#include "zksupt.h"
#include "zktirn.h"

namespace {


constexpr uint32_t kUntouched = 0xBDBDBDBDu;
constexpr int32_t kInvalid = ZKTIRN_STATUS_INVALID_PARAMETER;

constexpr char kAccessStatic[] = "zkdmst64.ini";
constexpr char kAccessDynamic[] = "zkdmdy64.ini";
constexpr char kGroupStatic[] = "zksmst64.ini";
constexpr char kGroupDynamic[] = "zksmdy64.ini";
constexpr char kAccessKey[] = "useraccess.rpl";
constexpr char kGroup1Level[] = "Xf2LoV6rMh";
constexpr char kGroup3Level[] = "Ja9ZeP3wYc";
constexpr char kGroup7Level[] = "Tn4HbU8gDq";
constexpr char kGroup1Permission[] = "Hk3vRm8QzL";
constexpr char kGroup3Permission[] = "Wc5nTq2XeJ";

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
    return std::string("; access levels\r\n[Other]\r\nuseraccess.rpl=poweruser\r\n\r\n[ZKSMIL]\r\nuseraccess.rpl=") +
           level + "\r\n";
}

// ---- User access level ----------------------------------------------------

TEST_F(PrivilegesEndToEnd, AccessLevelIsTheDynamicOverTheStaticOverUser) {
    const std::optional<std::string> none;
    const std::string sectionWithoutKey = "[ZKSMIL]\r\nsomething.else=admin\r\n";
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
        Put(kAccessStatic, c.fromStatic);
        Put(kAccessDynamic, c.fromDynamic);
        EXPECT_EQ(AccessLevel(), c.effective);
    }
}

TEST_F(PrivilegesEndToEnd, AccessSetChangesOnlyItsLineOfTheDynamicFile) {
    const std::string staticFile = AccessFile("admin");
    const std::string dynamicFile =
        "; written by hand\r\n[ZKSMIL]\r\nother.key = 1\r\nuseraccess.rpl=admin\r\n\r\n[More]\r\nx=y\r\n";
    ini_.Write(kAccessStatic, staticFile);
    ini_.Write(kAccessDynamic, dynamicFile);

    const struct {
        uint32_t level;
        const char* name;
    } cases[] = {{3, "poweruser"}, {1, "user"}, {7, "admin"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tirn.setAccess(c.level), 0);
        const std::string after = Contents(kAccessDynamic);
        EXPECT_EQ(Stored(after, "ZKSMIL", kAccessKey), c.name) << after;
        EXPECT_EQ(OtherLines(after, kAccessKey), OtherLines(dynamicFile, kAccessKey)) << after;
        EXPECT_EQ(Contents(kAccessStatic), staticFile);
        // The dynamic level wins, also below the static "admin".
        EXPECT_EQ(AccessLevel(), c.level);
    }
    EXPECT_EQ(ini_.Listing(), "zkdmdy64.ini\nzkdmst64.ini\n");
}

TEST_F(PrivilegesEndToEnd, AccessSetCreatesTheDynamicFileWhereThereIsNone) {
    ini_.Write(kAccessStatic, AccessFile("admin"));
    EXPECT_EQ(tirn.setAccess(3), 0);
    EXPECT_EQ(Stored(Contents(kAccessDynamic), "ZKSMIL", kAccessKey), "poweruser");
    EXPECT_EQ(AccessLevel(), 3u);
}

TEST_F(PrivilegesEndToEnd, RefusedSetsLeaveEveryFileAsItWas) {
    const std::string access = AccessFile("poweruser");
    const std::string groups = "[UGC]\r\nJa9ZeP3wYc=admin\r\n";
    const std::string permissions = "[SC]\r\nHk3vRm8QzL=0\r\n";
    ini_.Write(kAccessDynamic, access);
    ini_.Write(kGroupDynamic, groups);
    ini_.Write(kGroupStatic, permissions);

    EXPECT_EQ(tirn.setAccess(2), kInvalid);
    EXPECT_EQ(tirn.setAccess(0), kInvalid);
    EXPECT_EQ(tirn.setGroup(2, 3), kInvalid);
    EXPECT_EQ(tirn.setGroup(1, 3), kInvalid);  // permission stored as 0
    EXPECT_EQ(tirn.setGroup(3, 1), kInvalid);  // below the base level
    EXPECT_EQ(tirn.setGroup(3, 4), kInvalid);

    EXPECT_EQ(Contents(kAccessDynamic), access);
    EXPECT_EQ(Contents(kGroupDynamic), groups);
    EXPECT_EQ(Contents(kGroupStatic), permissions);
    EXPECT_EQ(ini_.Listing(), "zkdmdy64.ini\nzksmdy64.ini\nzksmst64.ini\n");
}

// ---- User group levels ----------------------------------------------------

TEST_F(PrivilegesEndToEnd, GroupLevelIsTheStoredLevelButNeverBelowTheBase) {
    const struct {
        std::optional<std::string> file;
        uint32_t group1, group3, group7;
    } cases[] = {
        {std::nullopt, 1, 3, 7},
        {"[UGC]\r\n", 1, 3, 7},
        {"[UGC]\r\nXf2LoV6rMh=admin\r\nJa9ZeP3wYc=DEFAULT\r\nTn4HbU8gDq=user\r\n", 7, 3, 7},
        {"[UGC]\r\nXf2LoV6rMh=poweruser\r\nJa9ZeP3wYc=admin\r\nTn4HbU8gDq=INVALID\r\n", 3, 7, 7},
        {"[UGC]\r\nXf2LoV6rMh=INVALID\r\nJa9ZeP3wYc=user\r\nTn4HbU8gDq=poweruser\r\n", 1, 3, 7},
        // Group levels come from section "UGC" only.
        {"[SC]\r\nXf2LoV6rMh=admin\r\n[UGC]\r\nJa9ZeP3wYc=admin\r\n", 1, 7, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.value_or("(no file)"));
        Put(kGroupDynamic, c.file);
        EXPECT_EQ(GroupLevel(1), c.group1);
        EXPECT_EQ(GroupLevel(3), c.group3);
        EXPECT_EQ(GroupLevel(7), c.group7);
    }
}

TEST_F(PrivilegesEndToEnd, GroupOneCannotBeSetWithoutItsPermissionInTheStaticFile) {
    const std::optional<std::string> statics[] = {
        std::nullopt,
        "[SC]\r\nWc5nTq2XeJ=1\r\nBu7yGd4KsN=1\r\n",
        // The permission in another section does not count...
        "[UGC]\r\nHk3vRm8QzL=1\r\n",
    };
    // ...nor in another static file.
    ini_.Write(kAccessStatic, "[SC]\r\nHk3vRm8QzL=1\r\n");
    for (const auto& s : statics) {
        SCOPED_TRACE(s.value_or("(no file)"));
        Put(kGroupStatic, s);
        for (uint32_t level : {1u, 3u, 7u}) EXPECT_EQ(tirn.setGroup(1, level), kInvalid) << "level " << level;
        EXPECT_FALSE(ini_.Read(kGroupDynamic).has_value());
        EXPECT_EQ(GroupLevel(1), 1u);
    }
}

TEST_F(PrivilegesEndToEnd, PermissionStoredTrueLetsGroupOneBeRaisedToPoweruser) {
    const std::string permissions = "[SC]\r\nHk3vRm8QzL=1\r\n";
    const std::string levels = "; group levels\r\n[UGC]\r\nJa9ZeP3wYc=admin\r\n\r\n[Tail]\r\nkeep=me\r\n";
    ini_.Write(kGroupStatic, permissions);
    ini_.Write(kGroupDynamic, levels);

    EXPECT_EQ(tirn.setGroup(1, 3), 0);
    const std::string after = Contents(kGroupDynamic);
    EXPECT_EQ(Stored(after, "UGC", kGroup1Level), "poweruser") << after;
    EXPECT_EQ(OtherLines(after, kGroup1Level), OtherLines(levels, kGroup1Level)) << after;
    EXPECT_EQ(Contents(kGroupStatic), permissions);
    EXPECT_EQ(GroupLevel(1), 3u);
    EXPECT_EQ(GroupLevel(3), 7u);
    EXPECT_EQ(ini_.Listing(), "zksmdy64.ini\nzksmst64.ini\n");
}

TEST_F(PrivilegesEndToEnd, ResettingAGroupToItsBaseRemovesTheStoredLevel) {
    const std::string levels =
        "[UGC]\r\nXf2LoV6rMh=poweruser\r\nJa9ZeP3wYc=admin\r\nTn4HbU8gDq=admin\r\n\r\n[Tail]\r\nkeep=me\r\n";
    ini_.Write(kGroupDynamic, levels);

    EXPECT_EQ(tirn.setGroup(3, 3), 0);
    const std::string after = Contents(kGroupDynamic);
    EXPECT_EQ(Stored(after, "UGC", kGroup3Level), std::nullopt) << after;
    EXPECT_EQ(OtherLines(after, kGroup3Level), OtherLines(levels, kGroup3Level)) << after;
    EXPECT_EQ(Lines(after).size(), Lines(levels).size() - 1) << after;
    EXPECT_EQ(GroupLevel(3), 3u);
    EXPECT_EQ(GroupLevel(1), 3u);
    EXPECT_EQ(GroupLevel(7), 7u);

    // With no stored level left, a reset again still succeeds and changes nothing.
    EXPECT_EQ(tirn.setGroup(3, 3), 0);
    EXPECT_EQ(OtherLines(Contents(kGroupDynamic), kGroup3Level), OtherLines(levels, kGroup3Level));
    EXPECT_EQ(ini_.Listing(), "zksmdy64.ini\n");
}

// The static file is there but cannot be read: the set fails closed with the
// read's status, whatever the group's default, and writes nothing. (Both
// groups may be set by default, and the file says they may not.)
TEST_F(PrivilegesEndToEnd, GroupSetFailsClosedWhenThePermissionFileCannotBeRead) {
    const std::string permissions = "[SC]\r\nWc5nTq2XeJ=0\r\nBu7yGd4KsN=0\r\n";
    const std::string levels = "[UGC]\r\nJa9ZeP3wYc=poweruser\r\nTn4HbU8gDq=admin\r\n";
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
            ini_.Write(kGroupStatic, c.file);
            ini_.Write(kGroupDynamic, levels);
            HANDLE held = INVALID_HANDLE_VALUE;
            if (c.heldWithoutSharing) {
                held = CreateFileA(ini_.PathOf(kGroupStatic).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
                ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
            }
            EXPECT_EQ(tirn.setGroup(group, 7), c.status);
            if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
            EXPECT_EQ(Contents(kGroupDynamic), levels);
        }
    }
    // Readable again, the stored 0 refuses as it should.
    ini_.Write(kGroupStatic, permissions);
    EXPECT_EQ(tirn.setGroup(3, 7), kInvalid);
    EXPECT_EQ(Contents(kGroupDynamic), levels);
}

// ---- Files written by the Windows profile functions -----------------------

TEST_F(PrivilegesEndToEnd, GettersReadFilesWrittenByTheProfileFunctions) {
    std::filesystem::create_directories(ini_.folder());
    auto profile = [this](const char* file, const char* section, const char* key, const char* value) {
        ASSERT_TRUE(WritePrivateProfileStringA(section, key, value, ini_.PathOf(file).c_str()))
            << file << " " << GetLastError();
    };
    profile(kAccessStatic, "ZKSMIL", kAccessKey, "admin");
    profile(kAccessDynamic, "Other", "unrelated", "1");
    profile(kAccessDynamic, "ZKSMIL", kAccessKey, "poweruser");
    profile(kGroupStatic, "SC", kGroup1Permission, "1");
    profile(kGroupStatic, "SC", kGroup3Permission, "0");
    profile(kGroupDynamic, "UGC", kGroup1Level, "admin");
    profile(kGroupDynamic, "UGC", kGroup7Level, "user");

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
    GetPrivateProfileStringA("UGC", kGroup1Level, "", value, sizeof value, ini_.PathOf(kGroupDynamic).c_str());
    EXPECT_STREQ(value, "poweruser");
    GetPrivateProfileStringA("UGC", kGroup7Level, "", value, sizeof value, ini_.PathOf(kGroupDynamic).c_str());
    EXPECT_STREQ(value, "user");
}

}  // namespace
