// The tool's list of statuses held to the headers themselves: every
// ..._STATUS_... macro that zktirn.h and zksupt.h define, read from their
// text, has its row, and every row names a macro of that value. A status
// added to a header and not to the list fails here, however it was added.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "source_file.h"
#include "status_table.h"

namespace {

struct Macro {
    std::string header;
    std::string name;
    int32_t value;
};

// "#define SM_STATUS_NO_FILE  7" and "#define ZKTIRN_STATUS_FAILED (-1)".
std::vector<Macro> StatusMacros(const std::string& header) {
    static const std::regex kDefine(R"(^[ \t]*#[ \t]*define[ \t]+(\w*_STATUS_\w+)[ \t]+\(?[ \t]*(-?[0-9]+)[ \t]*\)?)",
                                    std::regex::multiline);
    const std::string text = zktest::ReadSourceFile(header);
    std::vector<Macro> macros;
    for (auto m = std::sregex_iterator(text.begin(), text.end(), kDefine); m != std::sregex_iterator(); ++m)
        macros.push_back({header, (*m)[1].str(), static_cast<int32_t>(std::stol((*m)[2].str()))});
    return macros;
}

std::vector<Macro> EveryStatusMacro() {
    std::vector<Macro> macros;
    for (const char* header : {ZK_ZKTIRN_HEADER, ZK_ZKSUPT_HEADER}) {
        const std::vector<Macro> found = StatusMacros(header);
        EXPECT_FALSE(found.empty()) << "no status macro read from " << header;
        macros.insert(macros.end(), found.begin(), found.end());
    }
    return macros;
}

TEST(StatusList, EveryStatusOfTheHeadersHasItsRow) {
    const auto rows = zktirnctl::StatusRows();
    for (const Macro& macro : EveryStatusMacro()) {
        const bool listed =
            std::any_of(rows.begin(), rows.end(), [&](const zktirnctl::StatusRow& row) { return row.status == macro.value; });
        EXPECT_TRUE(listed) << macro.name << " (" << macro.value << ") of " << macro.header
                            << " is missing from the tool's status table";
    }
}

TEST(StatusList, EveryRowNamesAStatusOfItsValue) {
    const std::vector<Macro> macros = EveryStatusMacro();
    for (const zktirnctl::StatusRow& row : zktirnctl::StatusRows()) {
        const auto macro =
            std::find_if(macros.begin(), macros.end(), [&](const Macro& m) { return m.name == row.name; });
        ASSERT_NE(macro, macros.end()) << row.name << " is defined in neither header";
        EXPECT_EQ(macro->value, row.status) << row.name;
    }
}

}  // namespace
