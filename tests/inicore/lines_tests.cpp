// Splitting the bytes of an INI file into lines.
#include <gtest/gtest.h>

#include <string>

#include "ini_lines.h"
#include "visible_text.h"

namespace {

using zktest::Show;

TEST(LineReader, SplitsAtCrLfLfAndLoneCr) {
    const std::string text = "a\r\nb\rc\n\n\r\r\nd";
    const char* const expected[][2] = {{"a", "\r\n"}, {"b", "\r"}, {"c", "\n"}, {"", "\n"},
                                       {"", "\r"},    {"", "\r\n"}, {"d", ""}};
    zkini::LineReader reader(text, 0);
    zkini::Line line;
    for (const auto& e : expected) {
        ASSERT_TRUE(reader.Next(line)) << e[0];
        EXPECT_EQ(text.substr(line.begin, line.contentEnd - line.begin), e[0]);
        EXPECT_EQ(text.substr(line.contentEnd, line.end - line.contentEnd), e[1]);
    }
    EXPECT_FALSE(reader.Next(line));
}

// The facts the editor takes from a file's lines: the ending new lines get,
// and whether a blank line already ends the file.
TEST(Lines, FirstLineEndingAndBlankLastLine) {
    const struct {
        std::string text;
        const char* firstEnd;
        bool lastBlank;
    } cases[] = {
        {"", "", true},
        {"\xEF\xBB\xBF", "", true},
        {"\xEF\xBB\xBF[s]\rk=1\r\n", "\r", false},
        {"[s]\nk=1\r\n \t\x1A\r\n", "\n", true},
        {"[s]\r\nk=1", "\r\n", false},
        {"[s]", "", false},
        {"[s]\n\n", "\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.text));
        EXPECT_EQ(zkini::FirstLineEnd(c.text), c.firstEnd);
        EXPECT_EQ(zkini::LastLineIsBlank(c.text), c.lastBlank);
    }
}

}  // namespace
