// Every read sees the file as it is at that moment, also right after a
// rewrite that a coarse clock could not tell from the version read just
// before: same size, and within the same tick, so the same last-write and
// creation times. Under Wine every rewrite moves the last-write time, so the
// times are put back by hand after the rewrite; then only the support
// library's rule that a file written within the past 2 seconds is never
// cached keeps the version read before from being served again.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "file_times.h"
#include "ini_sandbox.h"
#include "workload.h"
#include "zksupt.h"

namespace {

constexpr char kFile[] = "fresh.ini";
// The rewrite and both reads must fall well within the 2 seconds after the
// first write, or the library may rightly cache the first version; a round
// that took longer (a machine under load) is run again.
constexpr ULONGLONG kLongestRoundMs = 1000;
constexpr int kAttempts = 5;

const SMEnumEntry kLevels[] = {{"INVALID", 0}, {"DEFAULT", 0}, {"user", 1}, {"poweruser", 3}, {"admin", 7}};

// Two versions of one file, of one size, that differ in all three values.
const char* Text(int v) { return v == 0 ? "AAAA" : "BBBB"; }
const char* Flag(int v) { return v == 0 ? "0" : "1"; }
const char* Level(int v) { return v == 0 ? "user " : "admin"; }
std::string Version(int v) {
    return zkrel::Concat("[Fresh]\r\ntext=", Text(v), "\r\nflag=", Flag(v), "\r\nlevel=", Level(v), "\r\n");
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

void ExpectVersion(const Seen& seen, int v, const char* when) {
    EXPECT_EQ(seen.text, Text(v)) << when;
    EXPECT_EQ(seen.flag, v) << when;
    EXPECT_EQ(seen.level, v == 0 ? 1u : 7u) << when;
}

struct Rewriter {
    const char* name;
    void (*rewrite)(const zktest::IniSandbox& ini, int version);
};

const Rewriter kRewriters[] = {
    {"bytes written in place", [](const zktest::IniSandbox& ini, int v) { ini.Write(kFile, Version(v)); }},
    {"the profile function", [](const zktest::IniSandbox& ini, int v) {
         const std::string path = ini.PathOf(kFile);
         EXPECT_TRUE(WritePrivateProfileStringA("Fresh", "text", Text(v), path.c_str()));
         EXPECT_TRUE(WritePrivateProfileStringA("Fresh", "flag", Flag(v), path.c_str()));
         EXPECT_TRUE(WritePrivateProfileStringA("Fresh", "level", Level(v), path.c_str()));
     }},
};

TEST(FreshReads, SameSizeRewriteInTheSameTickAsTheReadIsSeen) {
    for (const Rewriter& rewriter : kRewriters) {
        SCOPED_TRACE(rewriter.name);
        zktest::IniSandbox ini;
        const std::string path = ini.PathOf(kFile);
        ini.Write(kFile, Version(1));
        bool counted = false;
        for (int attempt = 1; attempt <= kAttempts && !counted; ++attempt) {
            SCOPED_TRACE("attempt " + std::to_string(attempt));
            const ULONGLONG start = GetTickCount64();
            rewriter.rewrite(ini, 0);
            const std::optional<zktest::FileTimes> first = zktest::TimesOf(path);
            ASSERT_TRUE(first.has_value());
            const Seen before = ReadAll(path);
            rewriter.rewrite(ini, 1);
            ASSERT_TRUE(zktest::SetTimes(path, *first)) << GetLastError();
            const std::optional<zktest::FileTimes> putBack = zktest::TimesOf(path);
            ASSERT_TRUE(putBack && CompareFileTime(&putBack->lastWrite, &first->lastWrite) == 0)
                << "the last-write time was not put back";
            const Seen after = ReadAll(path);
            if (GetTickCount64() - start >= kLongestRoundMs) continue;
            counted = true;
            ExpectVersion(before, 0, "read after the first write");
            ExpectVersion(after, 1, "read after the rewrite with the times put back");
        }
        EXPECT_TRUE(counted) << "no round finished within " << kLongestRoundMs << " ms";
    }
}

}  // namespace
