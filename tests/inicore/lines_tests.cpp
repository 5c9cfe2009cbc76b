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

// A NUL stops the line search but is no line end: the line goes on, and
// the reader says it saw one.
TEST(LineReader, ANulIsPartOfItsLine) {
    const std::string text("a\0b\nc" "\0\0\r\nd", 10);
    zkini::LineReader reader(text, 0);
    zkini::Line line;
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(text.substr(line.begin, line.contentEnd - line.begin), std::string("a\0b", 3));
    EXPECT_TRUE(reader.SawNul());
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(text.substr(line.begin, line.end - line.begin), std::string("c\0\0\r\n", 5));
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(text.substr(line.begin, line.end - line.begin), "d");
    EXPECT_FALSE(reader.Next(line));
    zkini::LineReader clean("a\r\nb", 0);
    while (clean.Next(line)) {}
    EXPECT_FALSE(clean.SawNul());
}

// The search runs sixteen or eight bytes at a time and then byte by byte:
// the first of the bytes wanted is found at every offset, from every start,
// in texts that end on and off the block size.
TEST(FindAnyOf, FindsTheFirstWantedByteAtEveryOffset) {
    for (std::size_t size : {0u, 1u, 7u, 8u, 15u, 16u, 17u, 33u, 48u}) {
        const std::string plain(size, 'x');
        EXPECT_EQ((zkini::FindAnyOf<'\r', '\n', '\0'>(plain, 0)), size);
        for (std::size_t at = 0; at < size; ++at) {
            for (char wanted : {'\r', '\n', '\0'}) {
                std::string text = plain;
                text[at] = wanted;
                if (at + 1 < size) text[size - 1] = '\n';  // a later hit must not win
                for (std::size_t from = 0; from <= at; from += 5) {
                    SCOPED_TRACE(Show(text) + " from " + std::to_string(from));
                    EXPECT_EQ((zkini::FindAnyOf<'\r', '\n', '\0'>(text, from)), at);
                    EXPECT_EQ((zkini::FindAnyOf<'\0'>(text, from)), wanted == '\0' ? at : size);
                }
            }
        }
    }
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
