// The privilege operations as the support library sees them: every call with
// every argument, in order, written out as a transcript in which the paths are
// named by the order they were built in ("P1", "P2"), so that a read, write or
// free of any other pointer than the path just built shows as a difference.
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <cstdio>
#include <string>
#include <vector>

#include "ini_layout.h"
#include "tirn_test.h"
#include "zksupt_double.h"
#include "zktirn.h"

namespace {


using Transcript = std::vector<std::string>;

constexpr uint32_t kUntouched = 0xBDBDBDBDu;
constexpr int32_t kInvalid = ZKTIRN_STATUS_INVALID_PARAMETER;

// ---- Writing calls out ----------------------------------------------------

// Fields separated by single blanks: one call, or one expected call.
std::string Join(std::initializer_list<std::string> fields) {
    std::string out;
    for (const auto& f : fields) {
        if (!out.empty()) out += ' ';
        out += f;
    }
    return out;
}

std::string Num(int64_t n) { return std::to_string(n); }

std::string Quoted(const char* text, int32_t isNull = 0) {
    if (isNull) return "null";
    std::string out(1, '"');
    out += text;
    out += '"';
    return out;
}

// Bytes as written, with a NUL shown as \0 so that sizes show.
std::string Bytes(const unsigned char* bytes, int32_t count) {
    std::string out(1, '"');
    for (int32_t i = 0; i < count; ++i) {
        const unsigned char b = bytes[i];
        if (b == 0) {
            out += "\\0";
        } else if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        }
    }
    out += '"';
    return out;
}

// The 16-bit buffer of a boolean read as it was on entry.
std::string Buffer16(const ZKDoubleCall& c) {
    if (c.value == nullptr) return "null";
    if (c.valueCount < 2) return "short";
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X", c.valueBytes[0], c.valueBytes[1]);
    return text;
}

std::string Rows(const ZKDoubleCall& c) {
    if (c.table == nullptr) return "table null";
    std::string out = "table{";
    for (int32_t i = 0; i < c.rowsCopied; ++i) {
        if (i > 0) out += ',';
        out += Quoted(c.rows[i].name, c.rows[i].nameNull);
        out += '=';
        out += Num(c.rows[i].value);
    }
    out += '}';
    return out;
}

std::string P(size_t n) {
    std::string out(1, 'P');
    out += Num(static_cast<int64_t>(n));
    return out;
}

// Every support call since the last reset, one line each.
Transcript Record() {
    std::vector<const void*> built;  // the result of each path build, in order
    auto pathName = [&built](const void* p) -> std::string {
        if (p == nullptr) return "null";
        for (size_t i = built.size(); i-- > 0;)
            if (built[i] == p) return P(i + 1);
        return "unknown";
    };
    Transcript out;
    const int32_t count = ZKDoubleCallCount();
    for (int32_t i = 0; i < count; ++i) {
        ZKDoubleCall c{};
        if (!ZKDoubleGetCall(i, &c)) break;
        switch (c.function) {
        case ZKD_MAKE_PATH:
            built.push_back(c.block);
            out.push_back(Join({"path", Num(c.productId), Num(c.pathType), Quoted(c.extension, c.extensionNull),
                                Quoted(c.fileName, c.fileNameNull), "->", pathName(c.block)}));
            break;
        case ZKD_READ_ENUM:
            out.push_back(Join({"enum", Quoted(c.section, c.sectionNull), Quoted(c.key, c.keyNull), Rows(c),
                                Num(c.rowCount), Num(c.matchFlags), pathName(c.pathPointer), Num(c.flags)}));
            break;
        case ZKD_READ_VALUE:
            out.push_back(Join({"read", Quoted(c.section, c.sectionNull), Quoted(c.key, c.keyNull), "type",
                                Num(c.valueType), "buffer", Buffer16(c), "size",
                                c.sizePointer == nullptr ? "null" : Num(c.size), "default",
                                c.defaultValue == nullptr    ? "null"
                                : c.defaultValue == c.value ? "buffer"
                                                            : "elsewhere",
                                Num(c.defaultSize), pathName(c.pathPointer), Num(c.flags)}));
            break;
        case ZKD_WRITE_VALUE:
            out.push_back(Join({"write", Quoted(c.section, c.sectionNull), Quoted(c.key, c.keyNull), "type",
                                Num(c.valueType), c.value == nullptr ? "null" : Bytes(c.valueBytes, c.valueCount),
                                Num(c.size), pathName(c.pathPointer), Num(c.flags)}));
            break;
        case ZKD_FREE:
            out.push_back(Join({"free", pathName(c.block)}));
            break;
        case ZKD_ALLOC:
            out.push_back(Join({"alloc", Num(c.byteCount)}));
            break;
        default:
            out.push_back(Join({"function", Num(c.function)}));
        }
    }
    return out;
}

// ---- The lines the operations must produce --------------------------------

constexpr char kLevelTable[] =
    "table{\"INVALID\"=0,\"DEFAULT\"=0,\"user\"=1,\"poweruser\"=3,\"admin\"=7} 5 0";

std::string PathBuild(const char* file, size_t n) {
    return Join({"path 34 64 \"ini\"", Quoted(file), "->", n == 0 ? "null" : P(n)});
}
std::string FailedPathBuild(const char* file) { return PathBuild(file, 0); }
std::string EnumRead(const char* section, const char* key, size_t path) {
    return Join({"enum", Quoted(section), Quoted(key), kLevelTable, P(path), "1"});
}
// The permission read, with the buffer holding the group's default on entry.
std::string PermissionRead(const char* key, const char* bufferOnEntry, size_t path) {
    return Join({"read", Quoted(zktest::kPermissionSection), Quoted(key), "type 4 buffer", bufferOnEntry,
                 "size 2 default buffer 2", P(path), "1"});
}
// A text write; its size is given, not worked out, so a size off by one shows.
std::string TextWrite(const char* section, const char* key, const char* name, int size, size_t path) {
    std::string value = "null";
    if (name != nullptr) {
        value = Quoted(name);
        value.insert(value.size() - 1, "\\0");
    }
    return Join({"write", Quoted(section), Quoted(key), "type 1", value, Num(size), P(path), "1"});
}
std::string Free(size_t path) { return Join({"free", P(path)}); }

using namespace zktest;  // the agent's file, section and key names

const AgentGroup& Keys(uint32_t group) {
    if (const AgentGroup* g = FindAgentGroup(group)) return *g;
    ADD_FAILURE() << "no such group in the test's table: " << group;
    return kAgentGroups[0];
}
// The group's default permission as the 16-bit buffer holds it on entry.
std::string DefaultBuffer(const AgentGroup& g) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X", g.defaultPermission & 0xFFu, g.defaultPermission >> 8);
    return text;
}

Transcript AccessGet() {
    return {PathBuild(kAccessStaticFile, 1), EnumRead(kAccessSection, kAccessKey, 1), Free(1),
            PathBuild(kAccessDynamicFile, 2), EnumRead(kAccessSection, kAccessKey, 2), Free(2)};
}
Transcript PermissionCheck(uint32_t group) {
    const AgentGroup& k = Keys(group);
    return {PathBuild(kGroupStaticFile, 1), PermissionRead(k.permissionKey, DefaultBuffer(k).c_str(), 1), Free(1)};
}
// A group level write after the permission check: null name removes the key.
Transcript GroupWrite(uint32_t group, const char* name, int size) {
    Transcript t = PermissionCheck(group);
    t.push_back(PathBuild(kGroupDynamicFile, 2));
    t.push_back(TextWrite(kGroupSection, Keys(group).levelKey, name, size, 2));
    t.push_back(Free(2));
    return t;
}

// Levels that are not 1, 3 or 7 in all 32 bits, some of them matching a real
// level in their low bits or in their sign.
constexpr uint32_t kNotLevels[] = {0, 2, 4, 5, 6, 8, 0x101, 0x103, 0x10007, 0x80000007, 0xFFFFFFFF};
// Group identifiers other than 1, 3 and 7, in the same spirit.
constexpr uint32_t kNotGroups[] = {0, 2, 4, 8, 5, 6, 0x101, 0x103, 0x80000003, 0xFFFFFFFF};

// Write statuses that must come back as they are, whatever they resemble.
constexpr int32_t kWriteStatuses[] = {0,   1,   -1,  7,   260, 271, 272,     280,    281,
                                      282, 283, 284, 285, 300, 301, INT_MIN, INT_MAX, -271};

class PrivilegesContract : public zktest::TirnTest {
protected:
    void SetUp() override {
        TirnTest::SetUp();
        ZKDoubleReset();
    }
    void TearDown() override { ExpectPathsReleased(); }

    // Every path built was freed, once; rows of a table call this between rows.
    static void ExpectPathsReleased() {
        EXPECT_EQ(ZKDoubleLiveBlocks(), 0) << "a path was not released";
        EXPECT_EQ(ZKDoubleBadFrees(), 0) << "a path was released twice or never obtained";
    }
    static void NextRow() {
        ExpectPathsReleased();
        ZKDoubleReset();
    }

};

// ---- TIRNSecGetUserAccessPrivLevel ----------------------------------------

TEST_F(PrivilegesContract, AccessGetReadsStaticThenDynamicAndTheDynamicNonZeroLevelWins) {
    const struct {
        uint32_t fromStatic, fromDynamic, effective;
    } cases[] = {
        {0, 0, 1}, {7, 0, 7}, {7, 1, 1}, {0, 3, 3}, {3, 7, 7}, {1, 0, 1}, {0, 0x80000000u, 0x80000000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "static " << c.fromStatic << ", dynamic " << c.fromDynamic);
        ZKDoublePushEnum(c.fromStatic);
        ZKDoublePushEnum(c.fromDynamic);
        uint32_t level = kUntouched;
        EXPECT_EQ(tirn.getAccess(&level), 0);
        EXPECT_EQ(level, c.effective);
        EXPECT_EQ(Record(), AccessGet());
        NextRow();
    }
}

TEST_F(PrivilegesContract, AccessGetWithNullPointerBuildsNoPath) {
    EXPECT_EQ(tirn.getAccess(nullptr), kInvalid);
    EXPECT_EQ(Record(), Transcript{});
}

TEST_F(PrivilegesContract, AccessGetFailsWithoutTouchingTheOutValueWhenAPathCannotBeBuilt) {
    // Static path: no dynamic path is built at all.
    ZKDoubleFailPathBuild(1);
    uint32_t level = kUntouched;
    EXPECT_EQ(tirn.getAccess(&level), ZKTIRN_STATUS_FAILED);
    EXPECT_EQ(level, kUntouched);
    EXPECT_EQ(Record(), Transcript{FailedPathBuild(kAccessStaticFile)});
    NextRow();

    // Dynamic path: the static level already read is discarded.
    ZKDoubleFailPathBuild(2);
    ZKDoublePushEnum(7);
    EXPECT_EQ(tirn.getAccess(&level), ZKTIRN_STATUS_FAILED);
    EXPECT_EQ(level, kUntouched);
    EXPECT_EQ(Record(), (Transcript{PathBuild(kAccessStaticFile, 1), EnumRead(kAccessSection, kAccessKey, 1),
                                    Free(1), FailedPathBuild(kAccessDynamicFile)}));
}

// ---- TIRNSecSetUserAccessPrivLevel ----------------------------------------

TEST_F(PrivilegesContract, AccessSetWritesTheLevelNameWithItsNulToTheDynamicFileOnly) {
    const struct {
        uint32_t level;
        const char* name;
        int size;
    } cases[] = {{1, "user", 5}, {3, "poweruser", 10}, {7, "admin", 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tirn.setAccess(c.level), 0);
        EXPECT_EQ(Record(), (Transcript{PathBuild(kAccessDynamicFile, 1),
                                        TextWrite(kAccessSection, kAccessKey, c.name, c.size, 1), Free(1)}));
        NextRow();
    }
}

TEST_F(PrivilegesContract, AccessSetOfAnythingButALevelBuildsNoPath) {
    for (uint32_t level : kNotLevels) {
        SCOPED_TRACE(level);
        EXPECT_EQ(tirn.setAccess(level), kInvalid);
        EXPECT_EQ(Record(), Transcript{});
        NextRow();
    }
}

TEST_F(PrivilegesContract, AccessSetFailsWhenThePathCannotBeBuilt) {
    ZKDoubleFailPathBuild(1);
    EXPECT_EQ(tirn.setAccess(3), ZKTIRN_STATUS_FAILED);
    EXPECT_EQ(Record(), Transcript{FailedPathBuild(kAccessDynamicFile)});
}

// ---- TIRNSecGetUserGroupPrivLevel -----------------------------------------

TEST_F(PrivilegesContract, GroupGetReportsTheStoredLevelButNeverLessThanTheBaseLevel) {
    const struct {
        uint32_t group, stored, reported;
    } cases[] = {
        {1, 0, 1}, {1, 1, 1}, {1, 3, 3}, {1, 7, 7},
        {3, 0, 3}, {3, 1, 3}, {3, 2, 3}, {3, 7, 7},
        {7, 0, 7}, {7, 1, 7}, {7, 3, 7}, {7, 5, 7},
        // Ordered as unsigned: a level with the top bit set is above every base.
        {3, 0x80000000u, 0x80000000u}, {7, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "group " << c.group << ", stored " << c.stored);
        ZKDoublePushEnum(c.stored);
        uint32_t level = kUntouched;
        EXPECT_EQ(tirn.getGroup(c.group, &level), 0);
        EXPECT_EQ(level, c.reported);
        EXPECT_EQ(Record(), (Transcript{PathBuild(kGroupDynamicFile, 1),
                                        EnumRead(kGroupSection, Keys(c.group).levelKey, 1), Free(1)}));
        NextRow();
    }
}

TEST_F(PrivilegesContract, GroupGetTestsTheNullPointerBeforeTheGroup) {
    for (uint32_t group : {0u, 1u, 2u, 3u, 7u, 8u}) {
        SCOPED_TRACE(group);
        EXPECT_EQ(tirn.getGroup(group, nullptr), kInvalid);
        EXPECT_EQ(Record(), Transcript{});
        NextRow();
    }
}

TEST_F(PrivilegesContract, OtherGroupIdentifiersTouchNoFileInGetOrSet) {
    for (uint32_t group : kNotGroups) {
        SCOPED_TRACE(group);
        uint32_t level = kUntouched;
        EXPECT_EQ(tirn.getGroup(group, &level), kInvalid);
        EXPECT_EQ(level, kUntouched);
        for (uint32_t newLevel : {1u, 3u, 7u}) EXPECT_EQ(tirn.setGroup(group, newLevel), kInvalid);
        EXPECT_EQ(Record(), Transcript{});
        NextRow();
    }
}

TEST_F(PrivilegesContract, GroupGetFailsWithoutTouchingTheOutValueWhenThePathCannotBeBuilt) {
    ZKDoubleFailPathBuild(1);
    uint32_t level = kUntouched;
    EXPECT_EQ(tirn.getGroup(3, &level), ZKTIRN_STATUS_FAILED);
    EXPECT_EQ(level, kUntouched);
    EXPECT_EQ(Record(), Transcript{FailedPathBuild(kGroupDynamicFile)});
}

// ---- TIRNSecSetUserGroupPrivLevel -----------------------------------------

// The whole decision: every group, every level (and 2, which is none), with
// the permission stored as 0 and as 1. The permission is read first in every
// row, so a refused level still shows the static file's read.
TEST_F(PrivilegesContract, GroupSetTable) {
    constexpr const char* kNoWrite = "(no write)";
    constexpr const char* kRemoved = nullptr;
    const struct {
        uint32_t group, level;
        uint16_t permission;
        int32_t result;
        const char* written;
        int size;
    } cases[] = {
        {1, 1, 0, kInvalid, kNoWrite, 0}, {1, 2, 0, kInvalid, kNoWrite, 0},
        {1, 3, 0, kInvalid, kNoWrite, 0}, {1, 7, 0, kInvalid, kNoWrite, 0},
        {3, 1, 0, kInvalid, kNoWrite, 0}, {3, 2, 0, kInvalid, kNoWrite, 0},
        {3, 3, 0, kInvalid, kNoWrite, 0}, {3, 7, 0, kInvalid, kNoWrite, 0},
        {7, 1, 0, kInvalid, kNoWrite, 0}, {7, 2, 0, kInvalid, kNoWrite, 0},
        {7, 3, 0, kInvalid, kNoWrite, 0}, {7, 7, 0, kInvalid, kNoWrite, 0},

        {1, 1, 1, 0, kRemoved, 0},        {1, 2, 1, kInvalid, kNoWrite, 0},
        {1, 3, 1, 0, "poweruser", 10},    {1, 7, 1, 0, "admin", 6},
        {3, 1, 1, kInvalid, kNoWrite, 0}, {3, 2, 1, kInvalid, kNoWrite, 0},
        {3, 3, 1, 0, kRemoved, 0},        {3, 7, 1, 0, "admin", 6},
        {7, 1, 1, kInvalid, kNoWrite, 0}, {7, 2, 1, kInvalid, kNoWrite, 0},
        {7, 3, 1, kInvalid, kNoWrite, 0}, {7, 7, 1, 0, kRemoved, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "group " << c.group << ", level " << c.level
                                        << ", permission " << c.permission);
        ZKDoublePushRead(0, 1, c.permission);
        EXPECT_EQ(tirn.setGroup(c.group, c.level), c.result);
        const bool writes = c.written != kNoWrite;
        EXPECT_EQ(Record(), writes ? GroupWrite(c.group, c.written, c.size) : PermissionCheck(c.group));
        NextRow();
    }
}

TEST_F(PrivilegesContract, GroupSetOfAnythingButALevelIsRefusedAfterThePermissionRead) {
    for (uint32_t level : kNotLevels) {
        SCOPED_TRACE(level);
        ZKDoublePushRead(0, 1, 1);
        EXPECT_EQ(tirn.setGroup(1, level), kInvalid);
        EXPECT_EQ(Record(), PermissionCheck(1));
        NextRow();
    }
}

// Where the read answered (0, 7, 260, 262), what it leaves in the permission
// variable decides; where nothing is left there, the group's default stands.
// A value stored but unusable (263, 264) refuses with 271, whatever the
// variable holds. Any other status means the static file is there but could
// not be read: the set fails closed with that status, writing nothing.
TEST_F(PrivilegesContract, GroupSetHonoursWhatAnAnsweredPermissionReadLeavesAndFailsClosedOtherwise) {
    constexpr int32_t kAllowed = 0;
    const struct {
        uint32_t group;
        int32_t readStatus;
        bool stores;
        uint16_t stored;
        int32_t result;
    } cases[] = {
        {1, 260, false, 0, kInvalid},      {3, 260, false, 0, kAllowed},     {7, 7, false, 0, kAllowed},
        {1, 0, false, 0, kInvalid},        {3, 0, false, 0, kAllowed},       {1, 0, true, 1, kAllowed},
        {1, 0, true, 0x0100, kAllowed},    {1, 0, true, 0x8000, kAllowed},   {3, 0, true, 0, kInvalid},
        {3, 262, false, 0, kAllowed},      {7, 262, true, 1, kAllowed},      {1, 262, false, 0, kInvalid},
        {3, 263, false, 0, kInvalid},      {7, 263, true, 1, kInvalid},      {1, 263, true, 1, kInvalid},
        {7, 264, false, 0, kInvalid},      {3, 264, true, 1, kInvalid},      {7, 264, true, 0, kInvalid},
        {1, 282, true, 1, 282},            {3, 282, false, 0, 282},          {7, 284, false, 0, 284},
        {3, 285, false, 0, 285},           {7, 280, false, 0, 280},          {3, -1, false, 0, -1},
        {3, 1, false, 0, 1},               {3, 271, false, 0, 271},          {7, INT_MIN, false, 0, INT_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "group " << c.group << ", status " << c.readStatus
                                        << ", stored " << (c.stores ? std::to_string(c.stored) : "nothing"));
        ZKDoublePushRead(c.readStatus, c.stores, c.stored);
        EXPECT_EQ(tirn.setGroup(c.group, 7), c.result);
        const char* name = c.group == 7 ? nullptr : "admin";
        const int size = c.group == 7 ? 0 : 6;
        EXPECT_EQ(Record(), c.result == kAllowed ? GroupWrite(c.group, name, size) : PermissionCheck(c.group));
        NextRow();
    }
}

TEST_F(PrivilegesContract, GroupSetWithoutAStaticPathUsesTheDefaultPermission) {
    const struct {
        uint32_t group, level;
        int32_t result;
        const char* name;
        int size;
    } cases[] = {{1, 3, kInvalid, nullptr, 0}, {1, 1, kInvalid, nullptr, 0},
                 {3, 7, 0, "admin", 6},        {3, 3, 0, nullptr, 0},
                 {7, 7, 0, nullptr, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "group " << c.group << ", level " << c.level);
        ZKDoubleFailPathBuild(1);
        EXPECT_EQ(tirn.setGroup(c.group, c.level), c.result);
        Transcript expected{FailedPathBuild(kGroupStaticFile)};
        if (c.result == 0) {
            expected.push_back(PathBuild(kGroupDynamicFile, 2));
            expected.push_back(TextWrite(kGroupSection, Keys(c.group).levelKey, c.name, c.size, 2));
            expected.push_back(Free(2));
        }
        EXPECT_EQ(Record(), expected);
        NextRow();
    }
}

TEST_F(PrivilegesContract, GroupSetFailsWhenTheDynamicPathCannotBeBuilt) {
    ZKDoubleFailPathBuild(2);
    EXPECT_EQ(tirn.setGroup(3, 7), ZKTIRN_STATUS_FAILED);
    Transcript expected = PermissionCheck(3);
    expected.push_back(FailedPathBuild(kGroupDynamicFile));
    EXPECT_EQ(Record(), expected);
}

// ---- Both set operations --------------------------------------------------

TEST_F(PrivilegesContract, SetsReturnTheWriteStatusUnchanged) {
    const struct {
        const char* what;
        uint32_t group, level;  // group 0: the user access level
    } writers[] = {{"user access 7", 0, 7}, {"group 3 raised to 7", 3, 7}, {"group 3 reset to 3", 3, 3}};
    for (const auto& w : writers) {
        for (int32_t status : kWriteStatuses) {
            SCOPED_TRACE(testing::Message() << w.what << ", write status " << status);
            ZKDoublePushWrite(status);
            EXPECT_EQ(w.group == 0 ? tirn.setAccess(w.level) : tirn.setGroup(w.group, w.level), status);
            const Transcript calls = Record();
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.back(), Free(w.group == 0 ? 1 : 2)) << "the path goes after the write";
            NextRow();
        }
    }
}

}  // namespace
