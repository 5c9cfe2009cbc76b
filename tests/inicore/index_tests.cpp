// The index of a file answers every lookup exactly as FindValue does on the
// same bytes: same status, same stored text at the same place in the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "ini_document.h"
#include "ini_index.h"

namespace {

using zkini::FindStatus;

std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; });
    return s;
}

// Names as they stand in the file's lines (blanks and all), in other case,
// and some that are not there, so that found, absent and near-miss lookups
// are all compared.
struct Probes {
    std::set<std::string> sections{"s", "S ", "absent", "", " ", std::string("s\0t", 3)};
    std::set<std::string> keys{"k", " K", "absent", "", "\t", std::string("k\0l", 3)};
};

Probes ProbesFor(const std::string& bytes) {
    constexpr std::size_t kMaxEach = 40;
    Probes p;
    std::size_t at = 0;
    while (at < bytes.size() && (p.sections.size() < kMaxEach || p.keys.size() < kMaxEach)) {
        std::size_t end = bytes.find_first_of("\r\n", at);
        if (end == std::string::npos) end = bytes.size();
        const std::string line = bytes.substr(at, end - at);
        at = end + 1;
        // Both the first and the last ']' of a line, so that near misses
        // of a header's name are looked up too.
        const std::size_t open = line.find('[');
        for (const std::size_t close : {line.find(']'), line.rfind(']')}) {
            if (open == std::string::npos || close == std::string::npos || close < open) continue;
            const std::string name = line.substr(open + 1, close - open - 1);
            p.sections.insert(name);
            p.sections.insert(Upper(name));
        }
        // The text before '=', or the whole line, which is a key without a
        // value when it has no '='.
        const std::string name = line.substr(0, line.find('='));
        p.keys.insert(name);
        p.keys.insert(Upper(name) + " ");
    }
    return p;
}

// Compares every probe pair and says which one differed.
void ExpectSameAsFindValue(const std::string& bytes) {
    const zkini::IniIndex index(bytes);
    ASSERT_EQ(index.bytes(), bytes);
    const Probes p = ProbesFor(bytes);
    for (const std::string& section : p.sections) {
        for (const std::string& key : p.keys) {
            const zkini::FindResult scanned = zkini::FindValue(bytes, section, key);
            const zkini::FindResult indexed = index.Find(section, key);
            SCOPED_TRACE("[" + section + "] " + key);
            ASSERT_EQ(indexed.status, scanned.status);
            if (scanned.status != FindStatus::Found) continue;
            EXPECT_EQ(indexed.stored.data() - index.bytes().data(), scanned.stored.data() - bytes.data());
            EXPECT_EQ(indexed.stored, scanned.stored);
        }
    }
}

TEST(Index, HandWrittenFilesLookUpAsFindValueDoes) {
    const std::string cases[] = {
        "",
        "k=v\n",
        "[s]\nk=v\n",
        "\xEF\xBB\xBF[s]\r\nk = v \r\n",
        "\xEF\xBB\xBF",
        "  [ s ]  \n\t k \t=  a b \t\n",
        // The first section and the first key count, not later ones.
        "[s]\nk=1\nK=2\n[S]\nk=3\nnew=4\n[t]\nk=5\n",
        // A header without ']' or with text after it, '[' inside a line.
        "[s\nk=1\n[s]x\nk=2\n a[s]=3\n",
        // Comments, lines without '=', empty keys and values, quotes.
        "[s]\n;k=1\nk\n=v\nk=\nq=\"  x  \"\n",
        // Lone CR, LF, CRLF and LF-CR mixed; a last line without an ending.
        "[s]\rk=1\r\n[t]\n\rk=2\r\r[u]\nk=3",
        // Blanks other than space around names and values.
        "\v[\fs\t]\f\n\vk\v=\fv\f\n",
        // Not text: found nowhere.
        std::string("[s]\nk=v\0\n", 9),
        "\xFF\xFE[s]\nk=v\n",
        "\xFE\xFF[s]\nk=v\n",
        // Sections with names that run into each other when joined.
        "[ab]\nc=1\n[a]\nbc=2\n",
        // Names to the last ']', keys without '=' (first or after a line with
        // one), a '[' line without ']', Ctrl-Z around names and values.
        "[[source]]\nurl=1\n[a]b] ; x\nk=2\n[s]\nk\nk=3\nj=4\nj\n[k=5\n\x1Am\x1A=\x1A" "6\x1A\n",
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes);
        ExpectSameAsFindValue(bytes);
    }
}

TEST(Index, FuzzSeedsLookUpAsFindValueDoes) {
    const std::filesystem::path seeds = ZK_FUZZ_CORPUS;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        SCOPED_TRACE(entry.path().filename().string());
        ExpectSameAsFindValue(bytes);
        ++files;
    }
    EXPECT_GT(files, 0u) << "no seeds in " << seeds;
}

}  // namespace
