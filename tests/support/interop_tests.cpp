// What zksupt64.dll writes, the Windows profile functions read the same, and
// the other way round, so that other components of the agent that use the
// profile functions and this library agree on every file.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "support_fixture.h"
#include "zksupt.h"

namespace {

using zktest::Show;

class Interop : public zktest::SupportTest {
protected:
    std::string ProfileText(const char* section, const char* key, const char* file = kFile) const {
        char buffer[512] = {};
        const std::string path = Path(file);
        GetPrivateProfileStringA(section, key, "(absent)", buffer, sizeof buffer, path.c_str());
        return buffer;
    }
    UINT ProfileInt(const char* section, const char* key) const {
        return GetPrivateProfileIntA(section, key, 12345, Path().c_str());
    }
};

const char* const kTexts[] = {
    "plain", "two words", " leading blank", "trailing blank ", "\"quoted\"", "'single'", "\"", "a=b;c [d]", "",
};

TEST_F(Interop, WhatWeWriteTheProfileFunctionsRead) {
    // A file of another line ending: ours adds lines in its style, the
    // profile functions must still read every one.
    for (const char* initial : {"", "; lf file\n[other]\nx=1\n", "[values]\rfirst=1\r"}) {
        SCOPED_TRACE(Show(initial));
        Put(initial);
        for (size_t i = 0; i < std::size(kTexts); ++i) {
            const std::string key = "text" + std::to_string(i);
            ASSERT_EQ(WriteText("values", key.c_str(), kTexts[i]), SM_STATUS_OK);
        }
        ASSERT_EQ(WriteBool("values", "on", 1), SM_STATUS_OK);
        ASSERT_EQ(WriteBool("values", "off", 0), SM_STATUS_OK);
        ASSERT_EQ(WriteBool("values", "many", 300), SM_STATUS_OK);
        for (size_t i = 0; i < std::size(kTexts); ++i) {
            const std::string key = "TEXT" + std::to_string(i);
            EXPECT_EQ(ProfileText("VALUES", key.c_str()), kTexts[i]) << key << " in " << Show(*Bytes());
        }
        EXPECT_EQ(ProfileInt("values", "on"), 1u);
        EXPECT_EQ(ProfileInt("values", "off"), 0u);
        EXPECT_EQ(ProfileInt("values", "many"), 1u);

        ASSERT_EQ(Remove("values", "on"), SM_STATUS_OK);
        EXPECT_EQ(ProfileText("values", "on"), "(absent)");
        DeleteFileA(Path().c_str());
    }
}

TEST_F(Interop, WhatTheProfileFunctionsWriteWeRead) {
    const std::string path = Path();
    Put("; written by hand first\r\n");
    for (size_t i = 0; i < std::size(kTexts); ++i) {
        const std::string key = "text" + std::to_string(i);
        ASSERT_TRUE(WritePrivateProfileStringA("Values", key.c_str(), kTexts[i], path.c_str()));
    }
    ASSERT_TRUE(WritePrivateProfileStringA("Values", "flag", "1", path.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("Values", "gone", "x", path.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("Values", "gone", nullptr, path.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("Level", "group", "admin", path.c_str()));
    // The profile functions hold their file in a per-process cache; flush it.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str());

    for (size_t i = 0; i < std::size(kTexts); ++i) {
        const std::string key = "text" + std::to_string(i);
        SCOPED_TRACE(key + " in " + Show(*Bytes()));
        const zktest::TextRead r = ReadText("values", key.c_str());
        EXPECT_EQ(r.status, SM_STATUS_OK);
        // The profile reader is the reference for what the file says.
        EXPECT_EQ(r.text, ProfileText("values", key.c_str()));
    }
    const zktest::BoolRead flag = ReadBool("values", "flag");
    EXPECT_EQ(flag.status, SM_STATUS_OK);
    EXPECT_EQ(flag.value, 1);
    EXPECT_EQ(ReadText("values", "gone").status, SM_STATUS_NOT_FOUND);
    const SMEnumEntry levels[] = {{"user", 1}, {"poweruser", 3}, {"admin", 7}};
    EXPECT_EQ(SMReadINIEnums32Value("level", "group", levels, 3, 0, path.c_str(), kQuotes), 7u);
}

}  // namespace
