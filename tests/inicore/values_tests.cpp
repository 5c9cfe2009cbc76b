// Value codecs: the 16-bit boolean and the profile functions' quotes.
#include <gtest/gtest.h>

#include <string>

#include "ini_document.h"
#include "ini_values.h"

namespace {

using zkini::Bool16Status;
using zkini::ValueStyle;

// The accepted numbers run from -32768 to 65535, and a negative one is kept as its 16-bit two's
// complement pattern: -1 gives 0xFFFF and -32768 gives 0x8000. One step beyond either end is
// OutOfRange. A stray character outranks size, so the long run of nines is OutOfRange, but the
// same run with an x after it is NotANumber.
TEST(Bool16, ParsesNumbersWordsAndRefusesTheRest) {
    struct Case {
        const char* text;
        Bool16Status status;
        std::uint16_t value;
    } cases[] = {
        {"0", Bool16Status::Ok, 0},
        {"1", Bool16Status::Ok, 1},
        {"2", Bool16Status::Ok, 2},
        {"007", Bool16Status::Ok, 7},
        {"+5", Bool16Status::Ok, 5},
        {"65535", Bool16Status::Ok, 65535},
        {"-1", Bool16Status::Ok, 0xFFFF},
        {"-32768", Bool16Status::Ok, 0x8000},
        {"-0", Bool16Status::Ok, 0},
        {" 1\t", Bool16Status::Ok, 1},
        {"TRUE", Bool16Status::Ok, 1},
        {"false", Bool16Status::Ok, 0},
        {"Yes", Bool16Status::Ok, 1},
        {"nO", Bool16Status::Ok, 0},
        {"on", Bool16Status::Ok, 1},
        {"OFF", Bool16Status::Ok, 0},
        {"", Bool16Status::Empty, 0},
        {" \t ", Bool16Status::Empty, 0},
        {"65536", Bool16Status::OutOfRange, 0},
        {"-32769", Bool16Status::OutOfRange, 0},
        {"99999999999999999999999", Bool16Status::OutOfRange, 0},
        {"99999999999999999999999x", Bool16Status::NotANumber, 0},
        {"1.0", Bool16Status::NotANumber, 0},
        {"0x1", Bool16Status::NotANumber, 0},
        {"-", Bool16Status::NotANumber, 0},
        {"+-1", Bool16Status::NotANumber, 0},
        {"1 2", Bool16Status::NotANumber, 0},
        {"12abc", Bool16Status::NotANumber, 0},
        {"truee", Bool16Status::NotANumber, 0},
        {"y", Bool16Status::NotANumber, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        const zkini::Bool16 parsed = zkini::ParseBool16(c.text);
        EXPECT_EQ(parsed.status, c.status);
        // The 0 in the rows that are not Ok is only filler; the value is compared just where the
        // parse succeeded.
        if (c.status == Bool16Status::Ok) EXPECT_EQ(parsed.value, c.value);
    }
}

// Any non-zero value is written as 1, so a parsed 2 does not come back as 2. 0x8000 has an empty
// low byte and catches a test of that byte alone.
TEST(Bool16, WritesOneOrZero) {
    EXPECT_EQ(zkini::FormatBool16(0), "0");
    EXPECT_EQ(zkini::FormatBool16(1), "1");
    EXPECT_EQ(zkini::FormatBool16(0x8000), "1");
    EXPECT_EQ(zkini::FormatBool16(0xFFFF), "1");
}

// A pair counts only when the first and last characters are the same quote and are two separate
// characters, so a lone quote stays. Just one layer goes: ""x"" becomes "x".
TEST(Quotes, OnlyTheProfileStyleDropsOneMatchingPair) {
    struct Case {
        const char* stored;
        const char* raw;
        const char* profile;
    } cases[] = {
        {"plain", "plain", "plain"},
        {"\"a b\"", "\"a b\"", "a b"},
        {"'a b'", "'a b'", "a b"},
        {"\"\"", "\"\"", ""},
        {"\"\"x\"\"", "\"\"x\"\"", "\"x\""},
        {"\"", "\"", "\""},
        {"'a\"", "'a\"", "'a\""},
        {"\"a", "\"a", "\"a"},
        {"a\"", "a\"", "a\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(zkini::DecodeValue(c.stored, ValueStyle::Raw), c.raw);
        EXPECT_EQ(zkini::DecodeValue(c.stored, ValueStyle::ProfileQuotes), c.profile);
    }
}

// Every value either comes back exactly through a set and a find, or the set
// is refused: the two styles differ only in what they can store.
TEST(Quotes, StorableValuesReadBackExactly) {
    // The value is a std::string so that the row with a NUL keeps all five bytes. The profile
    // style must add a pair around "quoted", because decoding drops one.
    struct Case {
        std::string value;
        bool rawStorable;
        bool profileStorable;
    } cases[] = {
        {"", true, true},
        {"x", true, true},
        {"a b", true, true},
        {" lead", false, true},
        {"trail\t", false, true},
        {"\"quoted\"", true, true},
        {"'q'", true, true},
        {"\"", true, true},
        {"\"\"", true, true},
        {"' '", true, true},
        {"'a\"", true, true},
        {"a=b;c [d]", true, true},
        {"line\nbreak", false, false},
        {"cr\r", false, false},
        {std::string("nul\0x", 5), false, false},
    };
    for (const ValueStyle style : {ValueStyle::Raw, ValueStyle::ProfileQuotes}) {
        for (const auto& c : cases) {
            SCOPED_TRACE("value [" + c.value + "] style " + std::to_string(static_cast<int>(style)));
            const bool storable = style == ValueStyle::Raw ? c.rawStorable : c.profileStorable;
            EXPECT_EQ(zkini::IsStorableValue(c.value, style), storable);
            // The key is absent at first, then present with single, double and no quotes, so the
            // old quoting must not leak into the new value.
            for (const std::string before : {"", "[s]\nk = 'old'\n", "[s]\nk=\"old\"\n", "[s]\nk=old\n"}) {
                // No starting text equals this marker, so a refused set that writes to its output
                // shows.
                std::string after = "untouched";
                const zkini::EditResult r = zkini::SetValue(before, "s", "k", c.value, style, after);
                if (!storable) {
                    EXPECT_EQ(r, zkini::EditResult::UnstorableValue);
                    EXPECT_EQ(after, "untouched");
                    continue;
                }
                // No row's value is "old", and the empty file gains a key, so even an empty value
                // counts as a change.
                ASSERT_EQ(r, zkini::EditResult::Changed) << before;
                // The search runs on the edited text, which must outlive the result because the
                // stored text points into it.
                const zkini::FindResult found = zkini::FindValue(after, "s", "k");
                ASSERT_EQ(found.status, zkini::FindStatus::Found) << after;
                EXPECT_EQ(zkini::DecodeValue(found.stored, style), c.value) << after;
            }
        }
    }
}

}  // namespace
