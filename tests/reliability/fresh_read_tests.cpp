// Every read sees the file as it is at that moment: a file rewritten right
// after a read, with the same size and within the same tick of a coarse
// clock, is read afresh. A cache of parsed files in the support library would
// have to notice every such change to pass.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "ini_sandbox.h"
#include "workload.h"
#include "zksupt.h"

namespace {

constexpr char kFile[] = "fresh.ini";
constexpr int kRounds = 50;

const SMEnumEntry kLevels[] = {{"INVALID", 0}, {"DEFAULT", 0}, {"user", 1}, {"poweruser", 3}, {"admin", 7}};

// Two versions of one file, of one size, that differ in all three values.
std::string Version(int v) {
    return std::string("[Fresh]\r\ntext=") + (v == 0 ? "AAAA" : "BBBB") + "\r\nflag=" + (v == 0 ? "0" : "1") +
           "\r\nlevel=" + (v == 0 ? "user " : "admin") + "\r\n";
}

struct Seen {
    std::string text;
    uint16_t flag;
    uint32_t level;
};

Seen ReadAll(const std::string& path) {
    Seen seen{"", 0xBDBD, 0};
    char text[zkrel::kValueBuffer] = {};
    int32_t size = sizeof text;
    if (SMReadINIPathFileValue("Fresh", "text", SM_INI_TYPE_TEXT, text, &size, nullptr, 0, path.c_str(),
                               zkrel::kIniFlags) == SM_STATUS_OK)
        seen.text = text;
    size = sizeof seen.flag;
    SMReadINIPathFileValue("Fresh", "flag", SM_INI_TYPE_BOOL16, &seen.flag, &size, nullptr, 0, path.c_str(),
                           zkrel::kIniFlags);
    seen.level = SMReadINIEnums32Value("Fresh", "level", kLevels, 5, 0, path.c_str(), zkrel::kIniFlags);
    return seen;
}

struct Rewriter {
    const char* name;
    void (*rewrite)(const zktest::IniSandbox& ini, int version);
};

const Rewriter kRewriters[] = {
    {"bytes written in place", [](const zktest::IniSandbox& ini, int v) { ini.Write(kFile, Version(v)); }},
    {"the profile function", [](const zktest::IniSandbox& ini, int v) {
         const std::string path = ini.PathOf(kFile);
         WritePrivateProfileStringA("Fresh", "text", v == 0 ? "AAAA" : "BBBB", path.c_str());
         WritePrivateProfileStringA("Fresh", "flag", v == 0 ? "0" : "1", path.c_str());
         WritePrivateProfileStringA("Fresh", "level", v == 0 ? "user " : "admin", path.c_str());
     }},
};

TEST(FreshReads, SameSizeRewriteRightAfterAReadIsSeen) {
    for (const Rewriter& rewriter : kRewriters) {
        SCOPED_TRACE(rewriter.name);
        zktest::IniSandbox ini;
        ini.Write(kFile, Version(0));
        const std::string path = ini.PathOf(kFile);
        ASSERT_EQ(ReadAll(path).text, "AAAA");
        for (int round = 1; round <= kRounds; ++round) {
            const int v = round % 2;
            rewriter.rewrite(ini, v);
            const Seen seen = ReadAll(path);
            ASSERT_EQ(seen.text, v == 0 ? "AAAA" : "BBBB") << "round " << round;
            ASSERT_EQ(seen.flag, v) << "round " << round;
            ASSERT_EQ(seen.level, v == 0 ? 1u : 7u) << "round " << round;
        }
    }
}

}  // namespace
