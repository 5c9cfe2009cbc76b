// One value read or written per call: statuses, the default left in the
// buffer, refusals that change nothing, and edits that keep the rest of a
// hand-written file byte for byte.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>

#include "iat_patch.h"
#include "support_fixture.h"
#include "zksupt.h"

namespace {

using zktest::kBoolSentinel;
using zktest::kTextSentinel;
using zktest::Show;

// Adds nothing to the fixture but gives the suite its name. GoogleTest builds a new fixture object
// for each test, so no test may rely on what another one stored.
class ReadWrite : public zktest::SupportTest {};

TEST_F(ReadWrite, TextReadsAndTheirStatuses) {
    // The capacity counts the closing NUL. With 9 bytes "12345678" fits exactly (8 + 1), while
    // "123456789" needs 10 and gives SM_STATUS_DOES_NOT_FIT. The two malformed rows pass an
    // explicit length, because a std::string built from the bare literal would end at its first
    // NUL.
    struct Case {
        std::optional<std::string> file;
        const char* section;
        const char* key;
        int32_t capacity;
        uint16_t flags;
        int32_t status;
        const char* text;  // what the buffer holds afterwards
    } cases[] = {
        {"[s]\r\nk=value\r\n", "s", "k", 256, kQuotes, SM_STATUS_OK, "value"},
        {"[Sec]\nKEY = a b \n", "sec", "key", 256, kQuotes, SM_STATUS_OK, "a b"},
        {"[s]\nk=\" a b \"\n", "s", "k", 256, kQuotes, SM_STATUS_OK, " a b "},
        {"[s]\nk=\" a b \"\n", "s", "k", 256, 0, SM_STATUS_OK, "\" a b \""},
        {"[s]\nk=\n", "s", "k", 256, kQuotes, SM_STATUS_OK, ""},
        {"[s]\nk=12345678\n", "s", "k", 9, kQuotes, SM_STATUS_OK, "12345678"},
        {"[s]\nk=123456789\n", "s", "k", 9, kQuotes, SM_STATUS_DOES_NOT_FIT, kTextSentinel},
        {std::nullopt, "s", "k", 256, kQuotes, SM_STATUS_NO_FILE, kTextSentinel},
        {"", "s", "k", 256, kQuotes, SM_STATUS_NOT_FOUND, kTextSentinel},
        {"[t]\nk=1\n", "s", "k", 256, kQuotes, SM_STATUS_NOT_FOUND, kTextSentinel},
        {"[s]\nx=1\n", "s", "k", 256, kQuotes, SM_STATUS_NOT_FOUND, kTextSentinel},
        {"[s]\nx=1\n", "s", "a=b", 256, kQuotes, SM_STATUS_NOT_FOUND, kTextSentinel},
        {std::string("[s]\nk=v\0\n", 9), "s", "k", 256, kQuotes, SM_STATUS_MALFORMED, kTextSentinel},
        {std::string("\xFF\xFE[\0s\0]\0", 8), "s", "k", 256, kQuotes, SM_STATUS_MALFORMED, kTextSentinel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file ? Show(*c.file) : "(no file)");
        // The row without a file needs the previous row's file gone; in the first round the call
        // simply finds nothing to delete.
        DeleteFileA(Path().c_str());
        if (c.file) Put(*c.file);
        // ReadText hands the buffer over as its own default, so a failed read must come back with
        // the sentinel it was preset to.
        const zktest::TextRead r = ReadText(c.section, c.key, c.capacity, c.flags);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.text, c.text);
        // The size reports the bytes stored, and only on success.
        EXPECT_EQ(r.size, c.status == SM_STATUS_OK ? static_cast<int32_t>(std::strlen(c.text) + 1) : c.capacity);
    }
}

// Which texts parse as what is the INI core's (tests/inicore/values_tests.cpp);
// here what the call adds: each outcome as its status, both bytes of the
// value stored, a zero that is a value and not the buffer left alone, and the
// quotes flag deciding before the number is parsed.
TEST_F(ReadWrite, BooleanReadsAndTheirStatuses) {
    // The sentinel 0xBDBD has no zero byte, which exposes a half-written value: storing only the
    // low byte of 1 would leave 0xBD01, and of 0 would leave 0xBD00.
    struct Case {
        const char* stored;  // null: no key
        uint16_t flags;
        int32_t status;
        uint16_t value;
    } cases[] = {
        {"1", kQuotes, SM_STATUS_OK, 1},
        {"0", kQuotes, SM_STATUS_OK, 0},
        {"-1", kQuotes, SM_STATUS_OK, 0xFFFF},
        {"\"1\"", kQuotes, SM_STATUS_OK, 1},
        {"\"1\"", 0, SM_STATUS_NOT_A_NUMBER, kBoolSentinel},
        {"", kQuotes, SM_STATUS_EMPTY, kBoolSentinel},
        {"\"\"", kQuotes, SM_STATUS_EMPTY, kBoolSentinel},
        {"enabled", kQuotes, SM_STATUS_NOT_A_NUMBER, kBoolSentinel},
        {"65536", kQuotes, SM_STATUS_DOES_NOT_FIT, kBoolSentinel},
        {nullptr, kQuotes, SM_STATUS_NOT_FOUND, kBoolSentinel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(no key)");
        // A null row writes the section alone and expects SM_STATUS_NOT_FOUND. An empty string
        // writes "k=" and expects SM_STATUS_EMPTY, so a missing key and an empty value stay
        // distinct.
        Put(c.stored ? std::string("[s]\r\nk=") + c.stored + "\r\n" : "[s]\r\n");
        const zktest::BoolRead r = ReadBool("s", "k", c.flags);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.value, c.value);
    }
}

// On every failure the buffer holds the caller's default, copied unless it
// is null or is the buffer itself, cut to the buffer's size.
TEST_F(ReadWrite, FailedReadLeavesTheDefaultInTheBuffer) {
    // Each key sets up its own failure: "maybe" is no number, "absent" is not there, and the text
    // needs 28 bytes where the buffer offers 8.
    Put("[s]\r\nbool=maybe\r\ntext=far too long for the buffer\r\n");
    const std::string path = Path();

    const uint16_t boolDefault = 0x1234;
    struct BoolCase {
        const uint16_t* defaultValue;
        // A flag rather than a pointer, because the buffer is a local of the loop below and has no
        // address yet when the table is built.
        bool intoBuffer;  // the default is the buffer itself
        int32_t defaultSize;
        uint16_t expected;
    } boolCases[] = {
        {&boolDefault, false, 2, 0x1234},
        {nullptr, false, 2, kBoolSentinel},
        {nullptr, true, 2, kBoolSentinel},
        {&boolDefault, false, 0, kBoolSentinel},
    };
    // One key is found but does not parse, the other is never found. Both must treat the default
    // alike, so they share one table.
    for (const char* key : {"bool", "absent"}) {
        for (const auto& c : boolCases) {
            SCOPED_TRACE(std::string(key) + " default size " + std::to_string(c.defaultSize));
            uint16_t value = kBoolSentinel;
            int32_t size = 2;
            const void* def = c.intoBuffer ? &value : c.defaultValue;
            // The two keys fail with different statuses, so only the failure itself is asserted
            // here; the exact statuses belong to the boolean table above.
            EXPECT_NE(SMReadINIPathFileValue("s", key, SM_INI_TYPE_BOOL16, &value, &size, def, c.defaultSize,
                                             path.c_str(), kQuotes),
                      SM_STATUS_OK);
            EXPECT_EQ(value, c.expected);
            // A failed read leaves the size as passed in, even when the default was copied.
            EXPECT_EQ(size, 2);
        }
    }

    // The second default is 22 characters plus its NUL, 23 bytes. Cut to the 8 of the buffer it
    // keeps 7 characters, "longer ", and the last byte becomes the NUL.
    struct TextCase {
        const char* defaultValue;
        int32_t defaultSize;
        const char* expected;
    } textCases[] = {
        {"dflt", 5, "dflt"},
        {"longer than the buffer", 23, "longer "},  // cut to 8 bytes, NUL-terminated
        {nullptr, 5, kTextSentinel},
    };
    for (const auto& c : textCases) {
        SCOPED_TRACE(c.defaultValue ? c.defaultValue : "(null)");
        // One byte more than the size passed on. The eight letters fill what the call may use and
        // the ninth byte holds the literal's NUL, so an untouched buffer still reads as a
        // terminated string.
        char value[9] = "sentinel";
        int32_t size = 8;
        EXPECT_EQ(SMReadINIPathFileValue("s", "text", SM_INI_TYPE_TEXT, value, &size, c.defaultValue, c.defaultSize,
                                         path.c_str(), kQuotes),
                  SM_STATUS_DOES_NOT_FIT);
        EXPECT_STREQ(value, c.expected);
        EXPECT_EQ(value[8], '\0') << "nothing written past the buffer";
    }

    // Success never touches the default.
    Put("[s]\r\nbool=1\r\n");
    // Start value 0, default 0x1234 and stored value 1 all differ, so a final 1 can only have come
    // from the file.
    uint16_t value = 0;
    int32_t size = 2;
    EXPECT_EQ(SMReadINIPathFileValue("s", "bool", SM_INI_TYPE_BOOL16, &value, &size, &boolDefault, 2, path.c_str(),
                                     kQuotes),
              SM_STATUS_OK);
    EXPECT_EQ(value, 1);
}

TEST_F(ReadWrite, BadReadArgumentsAreRefusedWithTheDefaultInPlace) {
    // The stored 1 reads as a boolean and as text alike, so a row cannot fail because of the
    // file's content; the refusal has to come from the argument.
    Put("[s]\r\nk=1\r\n");
    const std::string path = Path();
    struct Case {
        const char* what;
        const char* section;
        const char* key;
        int32_t type;
        int32_t size;
        const char* path;
        uint16_t flags;
    } cases[] = {
        {"null section", nullptr, "k", SM_INI_TYPE_BOOL16, 2, path.c_str(), kQuotes},
        {"empty key", "s", "", SM_INI_TYPE_BOOL16, 2, path.c_str(), kQuotes},
        {"blank section", " \t", "k", SM_INI_TYPE_BOOL16, 2, path.c_str(), kQuotes},
        {"unknown type 2", "s", "k", 2, 2, path.c_str(), kQuotes},
        {"unknown type 0", "s", "k", 0, 2, path.c_str(), kQuotes},
        {"bool buffer of 1 byte", "s", "k", SM_INI_TYPE_BOOL16, 1, path.c_str(), kQuotes},
        {"text buffer of 0 bytes", "s", "k", SM_INI_TYPE_TEXT, 0, path.c_str(), kQuotes},
        {"negative size", "s", "k", SM_INI_TYPE_TEXT, -5, path.c_str(), kQuotes},
        {"null path", "s", "k", SM_INI_TYPE_BOOL16, 2, nullptr, kQuotes},
        {"empty path", "s", "k", SM_INI_TYPE_BOOL16, 2, "", kQuotes},
        {"reserved flag bit", "s", "k", SM_INI_TYPE_BOOL16, 2, path.c_str(), 0x0002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Twice the size of the default, so that bytes past the buffer can be checked. Size 2 must
        // give 42 42 BD BD, size 1 gives 42 BD BD BD, and sizes 0 and -5 both clamp to 0 and leave
        // four BD.
        unsigned char value[4] = {0xBD, 0xBD, 0xBD, 0xBD};
        const unsigned char def[2] = {0x42, 0x42};
        int32_t size = c.size;
        EXPECT_EQ(SMReadINIPathFileValue(c.section, c.key, c.type, value, &size, def, 2, c.path, c.flags),
                  SM_STATUS_BAD_ARGUMENT);
        // The refused size is not corrected or cleared, not even when it is negative.
        EXPECT_EQ(size, c.size);
        // The default as far as it fits the buffer, nothing beyond.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(value[i], i < std::clamp(c.size, 0, 2) ? 0x42 : 0xBD) << i;
    }
    // Null value and null size pointers get calls of their own, since the loop above passes the
    // address of a real local for both.
    int32_t size = 2;
    EXPECT_EQ(SMReadINIPathFileValue("s", "k", SM_INI_TYPE_BOOL16, nullptr, &size, nullptr, 0, path.c_str(), kQuotes),
              SM_STATUS_BAD_ARGUMENT);
    uint16_t value = 0;
    EXPECT_EQ(SMReadINIPathFileValue("s", "k", SM_INI_TYPE_BOOL16, &value, nullptr, nullptr, 0, path.c_str(), kQuotes),
              SM_STATUS_BAD_ARGUMENT);
}

// Every refused write: the status says why, the file keeps every byte and
// no temporary file is left.
TEST_F(ReadWrite, RefusedWritesChangeNothing) {
    // The leading comment line is there to be lost: a write that rebuilt the file from its keys
    // alone would drop it and fail the comparison.
    const std::string original = "; keep\r\n[s]\r\nk=1\r\n";
    const std::string path = Path();
    // Six bytes in all: "abc", a NUL, "x" and the literal's own NUL. Passed with size 6 it does
    // end in a NUL, but an earlier one already ends the text.
    const char textWithTail[] = "abc\0x";
    // SM_STATUS_REFUSED marks a well-formed call whose text could not be stored and read back the
    // same. "a\nb=2" would add a second key, and key "[k" with value "a]" would make the line
    // "[k=a]", which looks like a section header. SM_STATUS_BAD_ARGUMENT marks a call that is
    // wrong whatever the file holds.
    struct Case {
        const char* what;
        const char* section;
        const char* key;
        int32_t type;
        const void* value;
        // Counts bytes including the NUL for text, so "1" has size 2. The boolean row of size 4
        // stays inside its literal, which is three bytes and the NUL.
        int32_t size;
        const char* path;
        uint16_t flags;
        int32_t status;
    } cases[] = {
        {"size short of the NUL", "s", "k", SM_INI_TYPE_TEXT, "abc", 3, path.c_str(), kQuotes, SM_STATUS_REFUSED},
        {"size past the NUL", "s", "k", SM_INI_TYPE_TEXT, textWithTail, 6, path.c_str(), kQuotes, SM_STATUS_REFUSED},
        {"text of size 0", "s", "k", SM_INI_TYPE_TEXT, "abc", 0, path.c_str(), kQuotes, SM_STATUS_REFUSED},
        {"LF in the value", "s", "k", SM_INI_TYPE_TEXT, "a\nb=2", 6, path.c_str(), kQuotes, SM_STATUS_REFUSED},
        {"CR in the value", "s", "k", SM_INI_TYPE_TEXT, "a\r", 3, path.c_str(), kQuotes, SM_STATUS_REFUSED},
        {"blanks lost without quotes", "s", "k", SM_INI_TYPE_TEXT, " a", 3, path.c_str(), 0, SM_STATUS_REFUSED},
        {"'=' in the key", "s", "k=v", SM_INI_TYPE_TEXT, "1", 2, path.c_str(), kQuotes, SM_STATUS_REFUSED},
        {"key starting with ';'", "s", ";k", SM_INI_TYPE_TEXT, "1", 2, path.c_str(), kQuotes, SM_STATUS_REFUSED},
        {"key starting with '[' holding ']'", "s", "[k]", SM_INI_TYPE_TEXT, "1", 2, path.c_str(), kQuotes, SM_STATUS_REFUSED},
        {"']' in the value of a key starting with '['", "s", "[k", SM_INI_TYPE_TEXT, "a]", 3, path.c_str(), kQuotes,
         SM_STATUS_REFUSED},
        {"LF in the section", "s\n[t", "k", SM_INI_TYPE_TEXT, "1", 2, path.c_str(), kQuotes, SM_STATUS_REFUSED},
        {"null text, size 2", "s", "k", SM_INI_TYPE_TEXT, nullptr, 2, path.c_str(), kQuotes, SM_STATUS_BAD_ARGUMENT},
        {"negative size", "s", "k", SM_INI_TYPE_TEXT, "1", -1, path.c_str(), kQuotes, SM_STATUS_BAD_ARGUMENT},
        {"bool of size 4", "s", "k", SM_INI_TYPE_BOOL16, "\1\0\0", 4, path.c_str(), kQuotes, SM_STATUS_BAD_ARGUMENT},
        {"null bool", "s", "k", SM_INI_TYPE_BOOL16, nullptr, 2, path.c_str(), kQuotes, SM_STATUS_BAD_ARGUMENT},
        {"unknown type", "s", "k", 3, "1", 2, path.c_str(), kQuotes, SM_STATUS_BAD_ARGUMENT},
        {"empty section", "", "k", SM_INI_TYPE_TEXT, "1", 2, path.c_str(), kQuotes, SM_STATUS_BAD_ARGUMENT},
        {"blank key", "s", "  ", SM_INI_TYPE_TEXT, "1", 2, path.c_str(), kQuotes, SM_STATUS_BAD_ARGUMENT},
        {"null key", "s", nullptr, SM_INI_TYPE_TEXT, "1", 2, path.c_str(), kQuotes, SM_STATUS_BAD_ARGUMENT},
        {"null path", "s", "k", SM_INI_TYPE_TEXT, "1", 2, nullptr, kQuotes, SM_STATUS_BAD_ARGUMENT},
        {"reserved flag bit", "s", "k", SM_INI_TYPE_TEXT, "1", 2, path.c_str(), 0x8000, SM_STATUS_BAD_ARGUMENT},
    };
    // Stored once for the whole table: no row may change the file, so each one starts from the
    // same bytes. After a row that does change it, the later rows fail too, and the first trace is
    // the one to look at.
    Put(original);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SMWriteINIPathFileValue(c.section, c.key, c.type, c.value, c.size, c.path, c.flags), c.status);
        EXPECT_EQ(Bytes(), original);
        // The folder must list this one name and nothing else, which is how a leftover temporary
        // file would show.
        EXPECT_EQ(Listing(), "t.ini\n");
    }
}

TEST_F(ReadWrite, FileThatIsNotTextIsNeitherReadNorRewritten) {
    // The explicit length keeps the two trailing NULs. Apart from them this is a valid file
    // holding the very key asked for, so the NULs alone must cause the refusal.
    const std::string withNul("[s]\r\nk=1\r\n\0\0", 12);
    const std::string utf16("\xFF\xFE[\0s\0]\0\r\0\n\0", 12);
    std::string huge = "[s]\r\nk=1\r\n";
    // One byte more than 16 MiB, 16777217 in all. The filler follows a line break, so it forms one
    // long comment line and the size is the only thing wrong with the file.
    huge.resize((16u << 20) + 1, ';');
    // The cast gives all three pointers the same type, which the braced list needs: huge is not
    // const, the other two are.
    for (const std::string* original : {&withNul, &utf16, static_cast<const std::string*>(&huge)}) {
        SCOPED_TRACE(original->size());
        Put(*original);
        EXPECT_EQ(WriteText("s", "k", "2"), SM_STATUS_MALFORMED);
        EXPECT_EQ(Remove("s", "k"), SM_STATUS_MALFORMED);
        EXPECT_EQ(ReadText("s", "k").status, SM_STATUS_MALFORMED);
        // Compared after the write, the removal and the read, so one check covers all three calls.
        EXPECT_EQ(Bytes(), *original);
        EXPECT_EQ(Listing(), "t.ini\n");
    }
}

TEST_F(ReadWrite, WritesCreateWhatIsMissingAndReadBack) {
    // Nothing is put beforehand: this first write has to create the file as well as the section
    // and the key.
    EXPECT_EQ(WriteText("s", "k", "v"), SM_STATUS_OK);
    EXPECT_EQ(Bytes(), "[s]\r\nk=v\r\n");
    EXPECT_EQ(WriteBool("s", "on", 1), SM_STATUS_OK);
    EXPECT_EQ(WriteBool("s", "off", 0), SM_STATUS_OK);
    // Any nonzero value is stored as 1. The low byte of 0x8000 is zero, so a write that looked at
    // one byte only would store 0.
    EXPECT_EQ(WriteBool("s", "many", 0x8000), SM_STATUS_OK);
    EXPECT_EQ(WriteText("other", "k", " spaced ", kQuotes), SM_STATUS_OK);
    EXPECT_EQ(WriteText("s", "k", "w"), SM_STATUS_OK);
    // The second write to "k" changed its line in place, while new keys went to the end of their
    // own section in the order written. A new section follows a blank line, and " spaced " got
    // quotes because its outer blanks would be lost without them.
    EXPECT_EQ(Bytes(), "[s]\r\nk=w\r\non=1\r\noff=0\r\nmany=1\r\n\r\n[other]\r\nk=\" spaced \"\r\n");
    EXPECT_EQ(ReadText("other", "k").text, " spaced ");
    EXPECT_EQ(ReadBool("s", "many").value, 1);
    EXPECT_EQ(Listing(), "t.ini\n");
}

TEST_F(ReadWrite, NullTextOfSizeZeroRemovesEveryLineOfTheKey) {
    // "K = 3" is the same key in another case and with blanks around the sign, so it must go too.
    // The "k" under [t] belongs to another section and stays.
    Put("[s]\nk=1\nx=2\nK = 3\n[t]\nk=4\n");
    EXPECT_EQ(Remove("s", "k"), SM_STATUS_OK);
    EXPECT_EQ(Bytes(), "[s]\nx=2\n[t]\nk=4\n");
    EXPECT_EQ(ReadText("s", "k").status, SM_STATUS_NOT_FOUND);
    // Removing a key that is already gone counts as success and leaves the bytes alone.
    EXPECT_EQ(Remove("s", "k"), SM_STATUS_OK);
    EXPECT_EQ(Bytes(), "[s]\nx=2\n[t]\nk=4\n");

    // Removing from a file or folder that is not there creates neither.
    EXPECT_EQ(Remove("s", "k", "absent.ini"), SM_STATUS_OK);
    EXPECT_EQ(Bytes("absent.ini"), std::nullopt);
    // The file goes first, because RemoveDirectoryA only removes an empty folder.
    DeleteFileA(Path().c_str());
    RemoveDirectoryA(ini_.folder().c_str());
    EXPECT_EQ(Remove("s", "k"), SM_STATUS_OK);
    EXPECT_EQ(GetFileAttributesA(ini_.folder().c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ReadWrite, HandWrittenFileKeepsEveryByteButTheValueWritten) {
    // Stops right before the value, so that head + value + tail is the whole file. A byte order
    // mark, mixed line ends, tabs and blanks around the equals sign are all things a careless
    // rewrite would tidy away.
    const std::string head =
        "\xEF\xBB\xBF; Agent settings, edited by hand\r\n"
        "\r\n"
        "[MIB Manager]\r\n"
        "  community.read =public\n"
        "\tsnmpsets.enabled\t=  ";
    // Holds the lines that must not be taken for the target: the same key again, the key in a
    // comment, and a second section of the same name. A lone CR ends one line and the last line
    // has no end at all.
    const std::string tail =
        "   \r\n"
        "SNMPSETS.ENABLED=1\r\n"
        "a line without an equals sign\r"
        ";snmpsets.enabled=commented out\n"
        "\r\n"
        "[mib manager]\r\n"
        "snmpsets.enabled=second section\r\n"
        "[UGC]\n"
        "group1 = \"quoted value\"\n"
        "last=no newline";
    Put(head + "0" + tail);
    // Section and key are spelled in another case than in the file. The first matching line takes
    // the new value, and the file keeps its own spelling.
    EXPECT_EQ(WriteBool("MIB MANAGER", "SnmpSets.Enabled", 1), SM_STATUS_OK);
    EXPECT_EQ(Show(*Bytes()), Show(head + "1" + tail));
    EXPECT_EQ(WriteText("ugc", "group1", "new value"), SM_STATUS_OK);
    std::string expected = head + "1" + tail;
    // Replaces the 12 letters between the quotes only: the quotes in the file stay although "new
    // value" does not need them.
    expected.replace(expected.find("quoted value"), 12, "new value");
    EXPECT_EQ(Show(*Bytes()), Show(expected));
    EXPECT_EQ(ReadText("UGC", "last").text, "no newline");
}

TEST_F(ReadWrite, EnumerationMatchesTheStoredTextAgainstTheTable) {
    // The null name must be skipped without ending the search, or "poweruser" behind it would not
    // give 3. "admin" stands before "Admin", so a match that ignores case gives 7 and an exact
    // match of "Admin" gives 8.
    const SMEnumEntry table[] = {{"user", 1}, {nullptr, 99}, {"poweruser", 3}, {"admin", 7}, {"Admin", 8}};
    const std::string path = Path();
    struct Case {
        const char* stored;  // null: no key
        uint16_t matchFlags;
        uint16_t flags;
        // The function returns no status: 0 stands for no match, a missing key and refused flags
        // alike. No table row has the value 0, so a 0 here cannot be a match. Blanks just inside
        // the quotes do not count, as "\" user \"" gives 1, but with flags 0 the quotes are part
        // of the text and nothing matches.
        uint32_t value;
    } cases[] = {
        {"admin", 0, kQuotes, 7},
        {"ADMIN", 0, kQuotes, 7},
        {"Admin", SM_ENUM_MATCH_CASE, kQuotes, 8},
        {"ADMIN", SM_ENUM_MATCH_CASE, kQuotes, 0},
        {"  poweruser  ", 0, kQuotes, 3},
        {"\" user \"", 0, kQuotes, 1},
        {"\"user\"", 0, 0, 0},
        {"power user", 0, kQuotes, 0},
        {"", 0, kQuotes, 0},
        {nullptr, 0, kQuotes, 0},
        {"admin", 0x0002, kQuotes, 0},
        {"admin", 0, 0x0100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(no key)");
        Put(c.stored ? std::string("[UGC]\r\nlevel=") + c.stored + "\r\n" : "[UGC]\r\n");
        EXPECT_EQ(SMReadINIEnums32Value("UGC", "level", table, 5, c.matchFlags, path.c_str(), c.flags), c.value);
    }
    Put("[UGC]\r\nlevel=admin\r\n");
    EXPECT_EQ(SMReadINIEnums32Value("UGC", "level", table, 0, 0, path.c_str(), kQuotes), 0u);
    // A count of 3 takes in "user", the null row and "poweruser"; "admin" is the fourth row and
    // must not be reached.
    EXPECT_EQ(SMReadINIEnums32Value("UGC", "level", table, 3, 0, path.c_str(), kQuotes), 0u) << "rows past the count";
    EXPECT_EQ(SMReadINIEnums32Value("UGC", "level", nullptr, 5, 0, path.c_str(), kQuotes), 0u);
    EXPECT_EQ(SMReadINIEnums32Value("UGC", "level", table, 5, 0, Path("absent.ini").c_str(), kQuotes), 0u);
    EXPECT_EQ(SMReadINIEnums32Value(nullptr, "level", table, 5, 0, path.c_str(), kQuotes), 0u);
    EXPECT_EQ(SMReadINIEnums32Value("UGC", "level", table, 5, 0, nullptr, kQuotes), 0u);
    // Cleared through a type-1 write of null, the key yields 0.
    EXPECT_EQ(Remove("UGC", "level"), SM_STATUS_OK);
    EXPECT_EQ(SMReadINIEnums32Value("UGC", "level", table, 5, 0, path.c_str(), kQuotes), 0u);
}

std::atomic<int> g_reads{0};
// Has to be set before the library reads through the replacement, which calls it without a check.
decltype(&ReadFile) g_realReadFile = nullptr;
// Must keep the exact signature and calling convention of ReadFile, since it is called in its
// place. It counts and then does the real read, so reads that are allowed still work.
BOOL WINAPI CountingReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD got, LPOVERLAPPED overlapped) {
    ++g_reads;
    return g_realReadFile(file, buffer, size, got, overlapped);
}

// Paths that name no file on a disk are refused at once, before anything is
// read: a read of a serial port (COM1 in a folder is one, under Wine too)
// would never return.
TEST_F(ReadWrite, PathsThatAreNoDiskFilesAreRefusedUnread) {
    zktest::ImportPatch patch(GetModuleHandleA("zksupt64.dll"), zktest::kKernel32Dll, "ReadFile", &CountingReadFile);
    g_realReadFile = patch.original<decltype(&ReadFile)>();
    Put("[s]\r\nk=v\r\n");
    const std::string inFolder = ini_.folder() + "\\COM1";
    const std::string nulInFolder = ini_.folder() + "\\nul.ini";
    const struct {
        std::string path;
        bool alsoWrite;  // a write would take a lock in the path's folder
    } cases[] = {
        {inFolder, true},
        {nulInFolder, true},
        {"\\\\.\\COM1", true},
        {"\\\\.\\C:\\zk-test.ini", true},
        {"\\\\?\\GLOBALROOT\\Device\\Null", true},
        // Character devices that only GetFileType on the open handle tells.
        {"Z:\\dev\\null", false},
        {"Z:\\dev\\zero", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        g_reads = 0;
        char value[16] = "sentinel";
        int32_t size = sizeof value;
        EXPECT_EQ(SMReadINIPathFileValue("s", "k", SM_INI_TYPE_TEXT, value, &size, nullptr, 0, c.path.c_str(), kQuotes),
                  SM_STATUS_BAD_ARGUMENT);
        EXPECT_STREQ(value, "sentinel");
        if (c.alsoWrite) {
            EXPECT_EQ(SMWriteINIPathFileValue("s", "k", SM_INI_TYPE_TEXT, "v", 2, c.path.c_str(), kQuotes),
                      SM_STATUS_BAD_ARGUMENT);
        }
        EXPECT_EQ(g_reads, 0);
    }
    EXPECT_EQ(Listing(), "t.ini\n");
}

}  // namespace
