// The tool's exit codes, one table in exit_codes.h, held to what a script
// writer reads: the help lists every code with its meaning, and the README's
// table of exit codes has a row for each code and for no other. A code added
// to the table and not to the README fails here.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "exit_codes.h"
#include "source_file.h"
#include "tool.h"

namespace {

using zktirnctl::kExitCodes;

TEST(ExitCodes, TheHelpListsEachWithItsMeaning) {
    const char* argv[] = {"zktirnctl", "--help"};
    std::ostringstream out, err;
    ASSERT_EQ(zktirnctl::Run(2, argv, out, err), zktirnctl::kExitSuccess) << err.str();
    const std::string help = out.str();
    const size_t list = help.find("Exit codes:\n");
    ASSERT_NE(list, std::string::npos) << help;
    for (const auto& row : kExitCodes)
        EXPECT_NE(help.find("\n  " + std::to_string(row.code) + "  " + std::string(row.meaning), list),
                  std::string::npos)
            << "exit code " << row.code << " is not listed:\n"
            << help;
}

// "| `5` | ..." rows of the README.
std::set<int> ReadmeExitCodes() {
    static const std::regex kRow(R"(^\| `([0-9]+)` \| \S)", std::regex::multiline);
    const std::string text = zktest::ReadSourceFile(ZK_README_FILE);
    std::set<int> codes;
    for (auto m = std::sregex_iterator(text.begin(), text.end(), kRow); m != std::sregex_iterator(); ++m)
        codes.insert(std::stoi((*m)[1].str()));
    return codes;
}

TEST(ExitCodes, TheReadmeHasARowForEachAndNoOther) {
    std::set<int> table;
    for (const auto& row : kExitCodes) table.insert(row.code);
    EXPECT_EQ(ReadmeExitCodes(), table);
}

}  // namespace
