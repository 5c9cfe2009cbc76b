// Finding and editing one value in the bytes of an INI file: what counts as
// a section, a key and a value, and that an edit touches nothing else.
#include <gtest/gtest.h>

#include <string>

#include "ini_document.h"
#include "visible_text.h"

namespace {

using zkini::EditResult;
using zkini::FindStatus;
using zkini::ValueStyle;

using zktest::Show;

const std::string kBom = "\xEF\xBB\xBF";

TEST(Find, SectionsKeysAndValuesAsTheSyntaxDefinesThem) {
    struct Case {
        std::string bytes;
        const char* section;
        const char* key;
        FindStatus status;
        const char* stored;
    } cases[] = {
        {"[s]\nk=v\n", "s", "k", FindStatus::Found, "v"},
        {"[Sec]\r\nKey=v\r\n", "sEC", "kEY", FindStatus::Found, "v"},
        {"  [ s ]  \n\t k \t=  a b \t\n", "s", "k", FindStatus::Found, "a b"},
        {"[s]\nk=v\n", " s ", "\tk ", FindStatus::Found, "v"},
        {"[s]\nk=\n", "s", "k", FindStatus::Found, ""},
        {"[s]\nk =   \n", "s", "k", FindStatus::Found, ""},
        {"[s]\nk=a=b\n", "s", "k", FindStatus::Found, "a=b"},
        {"[s]\nk=v ; not a comment\n", "s", "k", FindStatus::Found, "v ; not a comment"},
        {"[s]\nk=\"q\"\n", "s", "k", FindStatus::Found, "\"q\""},
        {"[s]\nk=v", "s", "k", FindStatus::Found, "v"},
        {"[s]\rk=v\r", "s", "k", FindStatus::Found, "v"},
        {"[s]\r\nx=1\rk=v\ny=2", "s", "k", FindStatus::Found, "v"},
        {kBom + "[s]\nk=v\n", "s", "k", FindStatus::Found, "v"},
        {"[s] trailing text\nk=v\n", "s", "k", FindStatus::Found, "v"},
        {"[a=b]\nk=v\n", "a=b", "k", FindStatus::Found, "v"},
        // The first section and the first key win.
        {"[s]\nk=1\nk=2\n", "s", "k", FindStatus::Found, "1"},
        {"[s]\nx=1\n[S]\nk=2\n", "s", "k", FindStatus::KeyAbsent, ""},
        {"[s]\nk=1\n[s]\nk=2\n", "s", "k", FindStatus::Found, "1"},
        // Not keys: comments, lines without '=', keys before any section,
        // keys of another section.
        {"[s]\n;k=1\n", "s", "k", FindStatus::KeyAbsent, ""},
        {"[s]\n  ; k=1\n", "s", "k", FindStatus::KeyAbsent, ""},
        {"k=1\n[s]\n", "s", "k", FindStatus::KeyAbsent, ""},
        {"[t]\nk=1\n[s]\n", "s", "k", FindStatus::KeyAbsent, ""},
        {"[s]\n[t]\nk=1\n", "s", "k", FindStatus::KeyAbsent, ""},
        {"[s]\n=1\n", "s", "k", FindStatus::KeyAbsent, ""},
        // A line without '=' is the key without a value, and being first it
        // hides a later line of the key.
        {"[s]\nk\n", "s", "k", FindStatus::NoValue, ""},
        {"[s]\n \t K \t\nk=1\n", "s", "k", FindStatus::NoValue, ""},
        {"[s]\nother\nk=1\n", "s", "k", FindStatus::Found, "1"},
        {"[s]\nk=1\nk\n", "s", "k", FindStatus::Found, "1"},
        // A header's name runs to its line's last ']'.
        {"[[source]]\nurl=u\n", "[source]", "url", FindStatus::Found, "u"},
        {"[[source]]\nurl=u\n", "[source", "url", FindStatus::SectionAbsent, ""},
        {"[a]b]\nk=1\n", "a]b", "k", FindStatus::Found, "1"},
        {"[a]b]\nk=1\n", "a", "k", FindStatus::SectionAbsent, ""},
        {"[s] ; see [t]\nk=1\n", "s] ; see [t", "k", FindStatus::Found, "1"},
        {"[ s ] ]\nk=1\n", "s ]", "k", FindStatus::Found, "1"},
        // A '[' without ']' is no header but a key line: the section goes on.
        {"[s]\n[broken\nk=v\n", "s", "k", FindStatus::Found, "v"},
        {"[s]\n[k=1\n", "s", "[k", FindStatus::Found, "1"},
        {"[s]\n[k\n", "s", "[k", FindStatus::NoValue, ""},
        {"[s]\n[k=a]\nj=2\n", "k=a", "j", FindStatus::Found, "2"},
        // Ctrl-Z is a blank, inside a value it is kept.
        {"[s]\nk=a\x1A\n", "s", "k", FindStatus::Found, "a"},
        {"\x1A[s]\x1A\n\x1Ak\x1A=\x1A" "a\x1A" "b\x1A\n", "s", "k", FindStatus::Found, "a\x1A" "b"},
        {"[s]\nk=1\n\x1A", "s", "k", FindStatus::Found, "1"},
        // Bytes are bytes: a UTF-8 value after a byte order mark stays UTF-8.
        {kBom + "[s]\nk=caf\xC3\xA9\n", "s", "k", FindStatus::Found, "caf\xC3\xA9"},
        {"[]\nk=v\n", "s", "k", FindStatus::SectionAbsent, ""},
        {"", "s", "k", FindStatus::SectionAbsent, ""},
        {kBom, "s", "k", FindStatus::SectionAbsent, ""},
        {"[s]\nk=v\n", "", "k", FindStatus::SectionAbsent, ""},
        {"[s]\nk=v\n", "s", " ", FindStatus::KeyAbsent, ""},
        // Not INI text at all.
        {std::string("[s]\nk=v\0\n", 9), "s", "k", FindStatus::NotText, ""},
        {"\xFF\xFE[s]\nk=v\n", "s", "k", FindStatus::NotText, ""},
        {"\xFE\xFF[s]\nk=v\n", "s", "k", FindStatus::NotText, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.bytes) + " | [" + c.section + "] " + c.key);
        const zkini::FindResult r = zkini::FindValue(c.bytes, c.section, c.key);
        EXPECT_EQ(r.status, c.status);
        if (c.status == FindStatus::Found) EXPECT_EQ(r.stored, c.stored);
    }
}

TEST(Find, FileOfMoreThanSixteenMiBIsNotText) {
    std::string bytes = "[s]\nk=v\n";
    bytes.resize(zkini::kMaxFileBytes, ';');
    EXPECT_EQ(zkini::FindValue(bytes, "s", "k").status, FindStatus::Found);
    bytes += ';';
    EXPECT_EQ(zkini::FindValue(bytes, "s", "k").status, FindStatus::NotText);
}

struct EditCase {
    std::string before;
    const char* section;
    const char* key;
    const char* value;  // null: remove the key
    ValueStyle style;
    std::string after;  // empty: unchanged
};

void RunEdits(const EditCase* begin, const EditCase* end) {
    for (const EditCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(Show(c->before) + " | [" + c->section + "] " + c->key + " = " +
                     (c->value != nullptr ? c->value : "(remove)"));
        std::string out = "untouched";
        const EditResult r = c->value != nullptr
                                 ? zkini::SetValue(c->before, c->section, c->key, c->value, c->style, out)
                                 : zkini::RemoveKey(c->before, c->section, c->key, out);
        if (c->after.empty()) {
            EXPECT_EQ(r, EditResult::Unchanged);
            EXPECT_EQ(out, "untouched");
        } else {
            EXPECT_EQ(r, EditResult::Changed);
            EXPECT_EQ(Show(out), Show(c->after));
        }
    }
}

constexpr ValueStyle kRaw = ValueStyle::Raw;
constexpr ValueStyle kQuotes = ValueStyle::ProfileQuotes;

TEST(Set, ReplacesOnlyTheValueOfTheFirstMatchingLine) {
    const EditCase cases[] = {
        {"[s]\nk=1\n", "s", "k", "2", kRaw, "[s]\nk=2\n"},
        {"[s]\r\n  Key \t=  old value  \r\n", "S", "KEY", "new", kRaw, "[s]\r\n  Key \t=  new  \r\n"},
        {"[s]\nk=\n", "s", "k", "v", kRaw, "[s]\nk=v\n"},
        {"[s]\nk =   \n", "s", "k", "v", kRaw, "[s]\nk =   v\n"},
        {"[s]\nk = old\n", "s", "k", "", kRaw, "[s]\nk = \n"},
        {"[s]\nk=1", "s", "k", "2", kRaw, "[s]\nk=2"},
        {"[s]\rk=1\r", "s", "k", "2", kRaw, "[s]\rk=2\r"},
        {kBom + "[s]\nk=1\n", "s", "k", "2", kRaw, kBom + "[s]\nk=2\n"},
        {"[s]\nk=1\nk=1\n", "s", "k", "2", kRaw, "[s]\nk=2\nk=1\n"},
        {"[s]\nk=1\n[s]\nk=1\n", "s", "k", "2", kRaw, "[s]\nk=2\n[s]\nk=1\n"},
        {"[s]\nk=v\n", "s", "k", "v", kRaw, ""},
        {"[s]\nk=a\x1A\n", "s", "k", "b", kRaw, "[s]\nk=b\x1A\n"},
        {"[[source]]\nurl=a\n", "[source]", "url", "b", kRaw, "[[source]]\nurl=b\n"},
        {"[s]\n[k=1\n", "s", "[k", "2", kRaw, "[s]\n[k=2\n"},
        // A line without '=' gets the value: the line that reads pick.
        {"[s]\nk\nk=1\n", "s", "k", "2", kRaw, "[s]\nk=2\nk=1\n"},
        {"[s]\n  K \t\r\n", "s", "k", "v", kRaw, "[s]\n  K=v \t\r\n"},
        {"[s]\nk", "s", "k", "", kRaw, "[s]\nk="},
        {"[s]\n[k\n", "s", "[k", "v", kRaw, "[s]\n[k=v\n"},
        // Profile quotes: a quoted value stays quoted with its own quote; a
        // value that would lose blanks or quotes gets a pair.
        {"[s]\nk=\"a b\"\n", "s", "k", "c", kQuotes, "[s]\nk=\"c\"\n"},
        {"[s]\nk='a'\n", "s", "k", "b", kQuotes, "[s]\nk='b'\n"},
        {"[s]\nk=a\n", "s", "k", " b ", kQuotes, "[s]\nk=\" b \"\n"},
        {"[s]\nk=a\n", "s", "k", "'b'", kQuotes, "[s]\nk=\"'b'\"\n"},
        {"[s]\nk=a\n", "s", "k", "b", kQuotes, "[s]\nk=b\n"},
        {"[s]\nk=\"v\"\n", "s", "k", "v", kQuotes, ""},
        {"[s]\nk=\"v\"\n", "s", "k", "\"v\"", kRaw, ""},
        {"[s]\nk=a\n", "s", "k", "\x1A", kQuotes, "[s]\nk=\"\x1A\"\n"},
    };
    RunEdits(std::begin(cases), std::end(cases));
}

TEST(Set, NewKeyGoesAfterTheLastKeyLineOfItsSection) {
    const EditCase cases[] = {
        {"[a]\nx=1\n; note\n\n[b]\nz=3\n", "a", "y", "2", kRaw, "[a]\nx=1\ny=2\n; note\n\n[b]\nz=3\n"},
        {"[a]\n; note\n", "a", "y", "2", kRaw, "[a]\ny=2\n; note\n"},
        {"[a]\nx=1", "a", "y", "2", kRaw, "[a]\nx=1\ny=2"},
        {"[a]", "a", "y", "2", kRaw, "[a]\r\ny=2"},
        {"[a]\rx=1\r", "a", "y", "2", kRaw, "[a]\rx=1\ry=2\r"},
        {"[a]\r\nx=1\n", "a", "y", "2", kRaw, "[a]\r\nx=1\ny=2\r\n"},
        // A line without '=' is a key line too.
        {"[a]\nx=1\nline without equals\n; note\n", "a", "y", "2", kRaw,
         "[a]\nx=1\nline without equals\ny=2\n; note\n"},
        {"[a]\ndeps =\n    pytest\n\n[b]\n", "a", "y", "2", kRaw, "[a]\ndeps =\n    pytest\ny=2\n\n[b]\n"},
        {"[a]\nx=1\n[a]\ny=1\n", "a", "y", "2", kRaw, "[a]\nx=1\ny=2\n[a]\ny=1\n"},
        // A lone CR before an empty LF line would merge into one CRLF.
        {"[a]\rx=1\n\n", "a", "y", "2", kRaw, "[a]\rx=1\ny=2\r\n\n"},
        {"[ A ]\n", " a ", " y ", " 2 ", kQuotes, "[ A ]\ny=\" 2 \"\n"},
    };
    RunEdits(std::begin(cases), std::end(cases));
}

TEST(Set, NewSectionIsAppendedAtTheEnd) {
    const EditCase cases[] = {
        {"", "b", "y", "2", kRaw, "[b]\r\ny=2\r\n"},
        {kBom, "b", "y", "2", kRaw, kBom + "[b]\r\ny=2\r\n"},
        {"[a]\nx=1\n", "b", "y", "2", kRaw, "[a]\nx=1\n\n[b]\ny=2\n"},
        {"[a]\nx=1", "b", "y", "2", kRaw, "[a]\nx=1\n\n[b]\ny=2\n"},
        {"[a]\nx=1\n\n", "b", "y", "2", kRaw, "[a]\nx=1\n\n[b]\ny=2\n"},
        {"[a]\r\nx=1\r\n; end\r\n", "b", "y", "2", kRaw, "[a]\r\nx=1\r\n; end\r\n\r\n[b]\r\ny=2\r\n"},
        {"[a]\rx=1\r", "b", "y", "2", kRaw, "[a]\rx=1\r\r[b]\ry=2\r"},
        {"; only a comment", "b", "y", "2", kRaw, "; only a comment\r\n\r\n[b]\r\ny=2\r\n"},
        {"[a\nx=1\n", "a", "y", "2", kRaw, "[a\nx=1\n\n[a]\ny=2\n"},
        // The header's own ']' is its last: a name may hold one.
        {"[a]\nx=1\n", "[b]", "y", "2", kRaw, "[a]\nx=1\n\n[[b]]\ny=2\n"},
        {"[a]\nx=1\n", "b]c", "y", "2", kRaw, "[a]\nx=1\n\n[b]c]\ny=2\n"},
    };
    RunEdits(std::begin(cases), std::end(cases));
}

TEST(Remove, DeletesEveryLineOfTheKeyInTheFirstMatchingSection) {
    const EditCase cases[] = {
        {"[a]\nk=1\nx=2\n K = 3\n;k=c\n[b]\nk=4\n", "a", "k", nullptr, kRaw, "[a]\nx=2\n;k=c\n[b]\nk=4\n"},
        {"[a]\r\nx=1\r\nk=2", "a", "k", nullptr, kRaw, "[a]\r\nx=1\r\n"},
        {"[a]\rk=1\rx=2\r", "a", "k", nullptr, kRaw, "[a]\rx=2\r"},
        {"[a]\nk=1\n[a]\nk=2\n", "a", "k", nullptr, kRaw, "[a]\n[a]\nk=2\n"},
        // The empty LF line after the key must not join the CR line before it.
        {"[a]\rk=1\n\nx=2\n", "a", "k", nullptr, kRaw, "[a]\n\nx=2\n"},
        {"[a]\rk=1\rk=2\n\n", "a", "k", nullptr, kRaw, "[a]\n\n"},
        {"[a]\nk\n k=1\nx=2\nK\n", "a", "k", nullptr, kRaw, "[a]\nx=2\n"},
        {"[a]\nx=1\n", "a", "k", nullptr, kRaw, ""},
        {"[b]\nk=1\n", "a", "k", nullptr, kRaw, ""},
        {"", "a", "k", nullptr, kRaw, ""},
    };
    RunEdits(std::begin(cases), std::end(cases));
}

TEST(Edit, RefusedEditsLeaveTheOutputAlone) {
    const std::string nul("[s]\nk=1\0\n", 9);
    struct Case {
        std::string before;
        std::string section;
        std::string key;
        std::string value;
        ValueStyle style;
        EditResult result;
    } cases[] = {
        {"[s]\n", "s", "k", "a\nb", kQuotes, EditResult::UnstorableValue},
        {"[s]\n", "s", "k", "a\r", kQuotes, EditResult::UnstorableValue},
        {"[s]\n", "s", "k", std::string("a\0b", 3), kQuotes, EditResult::UnstorableValue},
        {"[s]\n", "s", "k", " a", kRaw, EditResult::UnstorableValue},
        {"[s]\n", "", "k", "v", kRaw, EditResult::EmptyName},
        {"[s]\n", " \t", "k", "v", kRaw, EditResult::EmptyName},
        {"[s]\n", "s", "", "v", kRaw, EditResult::EmptyName},
        {"[s]\n", "a\nb", "k", "v", kRaw, EditResult::UnstorableName},
        {"[s]\n", "s", "a=b", "v", kRaw, EditResult::UnstorableName},
        // A line starting with '[' and holding a ']' is a header.
        {"[s]\n", "s", "[k]", "v", kRaw, EditResult::UnstorableName},
        {"[s]\n", "s", " [k", "a]", kQuotes, EditResult::UnstorableValue},
        {"[s]\n", "s", " ;k", "v", kRaw, EditResult::UnstorableName},
        {"[s]\n", "s", "k\r", "v", kRaw, EditResult::UnstorableName},
        {nul, "s", "k", "v", kRaw, EditResult::NotText},
        {"\xFF\xFE[s]\n", "s", "k", "v", kRaw, EditResult::NotText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.before) + " | [" + Show(c.section) + "] " + Show(c.key) + " = " + Show(c.value));
        std::string out = "untouched";
        EXPECT_EQ(zkini::SetValue(c.before, c.section, c.key, c.value, c.style, out), c.result);
        EXPECT_EQ(out, "untouched");
        if (c.result == EditResult::UnstorableValue) continue;
        EXPECT_EQ(zkini::RemoveKey(c.before, c.section, c.key, out), c.result);
        EXPECT_EQ(out, "untouched");
    }
}

// The search for NUL rides on the walk to the key and covers the rest of
// the file after it, so a NUL counts wherever it sits: before the section,
// in a header that is not the one wanted, in the section, after the key,
// with the section or the key absent, and in a long line as in a short one.
TEST(Text, ANulAnywhereMakesTheFileNotText) {
    const std::string nul(1, '\0');
    const std::string pad(40, 'x');
    const std::string texts[] = {
        "[s]\nk=1\n" + nul,
        nul + "[s]\nk=1\n",
        ";" + pad + nul + "\n[s]\nk=1\n",
        "[a" + nul + "]\n[s]\nk=1\n",
        "[t]" + pad + nul + "\n[s]\nk=1\n",
        "x[" + nul + "\n[s]\nk=1\n",
        "[s" + nul + "]\nk=1\n",
        "[s]" + nul + "\nk=1\n",
        "[s]\nj=" + pad + nul + "\nk=1\n",
        "[s]\n" + pad + nul + "\rk=1\r",
        "[s]\nk=1" + nul + "\n",
        "[s]\nk=1\n" + pad + nul + "\n[t]\n",
        "[s]\nk=1\n[t]\n" + pad + nul,
        "[s]\nj=1\n[t]" + nul + "\n",
        "[u]\n" + pad + "\n" + pad + nul + pad + "\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(Show(text));
        std::string out = "untouched";
        EXPECT_EQ(zkini::CheckText(text), zkini::TextCheck::HasNul);
        EXPECT_EQ(zkini::FindValue(text, "s", "k").status, FindStatus::NotText);
        EXPECT_EQ(zkini::FindValue(text, "", "k").status, FindStatus::NotText);
        EXPECT_EQ(zkini::SetValue(text, "s", "k", "2", kRaw, out), EditResult::NotText);
        EXPECT_EQ(zkini::SetValue(text, "s", "new", "2", kRaw, out), EditResult::NotText);
        EXPECT_EQ(zkini::SetValue(text, "s", "k", "a\nb", kRaw, out), EditResult::NotText);
        EXPECT_EQ(zkini::RemoveKey(text, "s", "k", out), EditResult::NotText);
        EXPECT_EQ(out, "untouched");
    }
}

TEST(Edit, AnEditThatWouldPassSixteenMiBIsRefused) {
    std::string bytes = "[s]\nk=1\n";
    bytes.resize(zkini::kMaxFileBytes, ';');
    std::string out;
    EXPECT_EQ(zkini::SetValue(bytes, "s", "k", "22", kRaw, out), EditResult::TooLarge);
    EXPECT_EQ(zkini::SetValue(bytes, "s", "other", "2", kRaw, out), EditResult::TooLarge);
    EXPECT_EQ(zkini::SetValue(bytes, "s", "k", "2", kRaw, out), EditResult::Changed);
}

// A file as people write it by hand: one value changes, every other byte
// stays where it was.
TEST(Edit, HandWrittenFileKeepsEveryOtherByte) {
    const std::string head = kBom +
                             "; agent settings\r\n"
                             "\r\n"
                             "[MIB Manager]\r\n"
                             "   snmpsets.enabled   =   ";
    const std::string tail = "   \r\n"
                             "SNMPSETS.ENABLED=duplicate kept\n"
                             "no equals sign here\r"
                             "  ; indented comment = with equals\r\n"
                             "\t\r\n"
                             "[Other]\n"
                             "snmpsets.enabled=elsewhere\n"
                             "last=line without newline";
    std::string out;
    ASSERT_EQ(zkini::SetValue(head + "0" + tail, "mib manager", "SnmpSets.Enabled", "1", kRaw, out),
              EditResult::Changed);
    EXPECT_EQ(Show(out), Show(head + "1" + tail));
    ASSERT_EQ(zkini::SetValue(out, "Other", "new", "x", kRaw, out), EditResult::Changed);
    EXPECT_EQ(Show(out), Show(head + "1" + tail.substr(0, tail.find("last=")) +
                              "last=line without newline\r\nnew=x"));
}

}  // namespace
