// zktirnctl state against documents made to hurt: text that would forge a
// line of the tool's own or colour a terminal, and documents whose problems
// would fill the disk. The tool is run as a shell runs it; what it prints
// is judged as bytes.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace {

using zktest::Describe;
using zktest::RunTool;
using zktest::ToolRun;
using Args = std::vector<std::string>;

// Why text is not fit for a terminal, or nothing when it is: not UTF-8, or
// holding a control character other than the line ends.
std::string Unprintable(const std::string& text) {
    if (text.empty()) return {};
    const int chars =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (chars <= 0) return "not valid UTF-8";
    std::wstring wide(static_cast<size_t>(chars), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), chars);
    for (wchar_t c : wide) {
        if (c != L'\n' && (c < 0x20 || (c >= 0x7F && c <= 0x9F))) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            return std::string("a raw control character ") + code;
        }
    }
    return {};
}

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

std::string Repeated(const std::string& piece, size_t times) {
    std::string all;
    for (size_t i = 0; i < times; ++i) all += piece;
    return all;
}

struct HostileText {
    const char* name;
    std::string document;  // on standard input
    std::string shows;     // on standard error, as printed
    size_t problems = 1;   // lines on standard error
};

const HostileText kHostileTexts[] = {
    {"InvalidByteAfterTheDocument", "{\"snmpRegistered\": true}\xff", "last read: '\"snmpRegistered\": true}\\xff'"},
    {"Utf16ByteOrderMark", std::string("\xff\xfe{\0}\0", 6), "last read: '\\xff'"},
    {"CutSequenceInAString", "{\"userAccessLevel\": \"\xc3(\"}", "last read: '\"\\xc3('"},
    {"EscapedNulInAKey", R"({"a\u0000b": 1})", "/a\\u0000b: unknown property"},
    {"NewlineInAKeyForgesNoLine", R"({"x\nzktirnctl: state test: standard input: forged": 1})",
     "/x\\u000azktirnctl: state test: standard input: forged: unknown property"},
    {"EscapeSequenceInAGroup", R"({"groupLevels": {"\u001b[31m3": "admin"}})",
     "/groupLevels/\\u001b[31m3: unknown group"},
    {"EightBitEscapeSequenceInAKey", R"({"\u009b31m": 1})", "/\\u009b31m: unknown property"},
    {"EscapeSequenceInAValue", R"({"setRequests": "\u001b[2J"})", "not \"\\u001b[2J\""},
    {"DeleteInAValue", R"({"setRequests": "\u007f"})", "not \"\\u007f\""},
    {"EscapeSequenceInADuplicateKey", R"({"a\u001bb": 1, "a\u001bb": 2})",
     "the key \"a\\u001bb\" appears more than once", 2},
    {"LongTwoByteValue", "{\"userAccessLevel\": \"" + Repeated("Ω", 30) + "\"}",
     "not \"" + Repeated("Ω", 19) + "...\n"},
    {"LongFourByteValue", "{\"setRequests\": \"" + Repeated("😀", 20) + "\"}", "not \"" + Repeated("😀", 9) + "...\n"},
    {"LongKey", "{\"" + Repeated("ж", 300) + "\": 1}", "/" + Repeated("ж", 59) + "...: unknown property"},
    // The parser's echo of a failed token keeps the token's end, where it failed.
    {"LongFailedToken", "{\"a\": \"" + Repeated("Ω", 300) + "\xff\"}",
     "last read: '..." + Repeated("Ω", 19) + "\\xff'\n"},
    {"LongFailedKey", "{\"" + std::string(300, 'k') + "\x01\": 1}", "k<U+0001>'; expected string literal\n"},
};

TEST(HostileDocuments, WhatTheyHoldIsPrintedAsPrintableText) {
    for (const auto& c : kHostileTexts) {
        SCOPED_TRACE(c.name);
        const ToolRun run = RunTool({"state", "test", "-"}, c.document);
        EXPECT_EQ(run.exitCode, 2u);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(Unprintable(run.err), "") << run.err;
        EXPECT_EQ(Lines(run.err), c.problems) << run.err;
        EXPECT_NE(run.err.find(c.shows), std::string::npos) << run.err;
    }
}

TEST(HostileDocuments, FileNameIsPrintedAsPrintableText) {
    const Args args{"state", "test", "no such \x1b[31m.json"};
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.exitCode, 2u) << Describe(args);
    EXPECT_EQ(Unprintable(run.err), "") << run.err;
    EXPECT_NE(run.err.find("zktirnctl: state test: no such \\u001b[31m.json: cannot open it"), std::string::npos)
        << run.err;
}

TEST(HostileDocuments, ArgumentIsPrintedAsPrintableText) {
    const ToolRun run = RunTool({"group", "get", "\x1b[31m3\nzktirnctl: forged"});
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_EQ(Unprintable(run.err), "") << run.err;
    EXPECT_NE(run.err.find("not '\\u001b[31m3\\u000azktirnctl: forged'"), std::string::npos) << run.err;
}

// The first ten problems in the document's order, then a count of the rest.
TEST(HostileDocuments, ProblemsAfterTheTenthAreCounted) {
    const struct {
        size_t unknown;
        const char* last;
    } cases[] = {
        {11, "zktirnctl: state test: standard input: and 1 more problem\n"},
        {250, "zktirnctl: state test: standard input: and 240 more problems\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unknown);
        std::string document = "{";
        for (size_t i = 0; i < c.unknown; ++i)
            document.append(i == 0 ? "\"p" : ", \"p").append(std::to_string(i)).append("\": 0");
        const ToolRun run = RunTool({"state", "test", "-"}, document + "}");
        EXPECT_EQ(run.exitCode, 2u);
        ASSERT_EQ(Lines(run.err), 11u) << run.err;
        size_t at = 0;
        for (int i = 0; i < 10; ++i) {
            const std::string line =
                "zktirnctl: state test: standard input: /p" + std::to_string(i) + ": unknown property";
            EXPECT_EQ(run.err.compare(at, line.size(), line), 0) << run.err;
            at = run.err.find('\n', at) + 1;
        }
        EXPECT_EQ(run.err.substr(at), c.last);
    }
}

// Documents of the largest size the tool reads, each built to make its
// problems cost far more than its bytes: refused with a few lines.
TEST(HostileDocuments, DocumentsThatWouldExplodeAreRefusedWithAFewLines) {
    constexpr size_t kLimit = 1 << 20;
    constexpr size_t kMostErrorBytes = 8 * 1024;
    const std::string unit = R"({"a":0,"a":)";
    const size_t levels = (kLimit - 1) / (unit.size() + 1);
    const std::string longKey = std::string(1, '"').append(kLimit / 2 - 8, 'k').append(1, '"');
    std::string distinctKeys = "{";
    for (size_t i = 0; distinctKeys.size() < kLimit - 16; ++i)
        distinctKeys.append("\"k").append(std::to_string(i)).append("\":0,");
    distinctKeys.back() = '}';
    const size_t arrays = (kLimit - 24) / 2;
    std::string deepKeys;
    for (int i = 0; i < 64; ++i) deepKeys.append("{\"").append(16000, 'k').append("\":");
    const struct {
        const char* name;
        std::string document;
    } cases[] = {
        {"DuplicateKeyAtEveryLevel", Repeated(unit, levels) + "0" + std::string(levels, '}')},
        {"DistinctKeysInOneObject", distinctKeys},
        {"ArraysInAValue", "{\"snmpRegistered\":" + std::string(arrays, '[') + std::string(arrays, ']') + "}"},
        {"HalfAMegabyteKeyTwice", "{" + longKey + ":0," + longKey + ":0}"},
        {"LongKeysAtEveryLevel", deepKeys + "0" + std::string(64, '}')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.document.size(), kLimit);
        const ToolRun run = RunTool({"state", "test", "-"}, c.document);
        EXPECT_EQ(run.exitCode, 2u) << run.err.substr(0, 1000);
        EXPECT_EQ(run.out, "");
        EXPECT_LE(run.err.size(), kMostErrorBytes) << run.err.substr(0, 1000);
        EXPECT_GE(Lines(run.err), 1u);
    }
}

}  // namespace
