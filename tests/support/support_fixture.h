// A private INI folder and thin wrappers around the support library's INI
// functions, so that test tables state cases rather than calls.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "ini_sandbox.h"
#include "visible_text.h"
#include "zksupt.h"

namespace zktest {

struct TextRead {
    int32_t status = -1;
    std::string text;   // the buffer up to its first NUL
    int32_t size = -1;  // *size after the call
};

struct BoolRead {
    int32_t status = -1;
    uint16_t value = 0;
};

// Markers that a buffer or a default was or was not written.
inline constexpr char kTextSentinel[] = "sentinel";
inline constexpr uint16_t kBoolSentinel = 0xBDBD;

// The current folder of the process for as long as it lives.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string& folder);
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
    ~CurrentFolder();

private:
    std::string before_;
};

class SupportTest : public ::testing::Test {
protected:
    static constexpr const char* kFile = "t.ini";
    static constexpr uint16_t kQuotes = SM_INI_PROFILE_QUOTES;

    std::string Path(const char* file = kFile) const { return ini_.PathOf(file); }
    void Put(const std::string& bytes, const char* file = kFile) const { ini_.Write(file, bytes); }
    std::optional<std::string> Bytes(const char* file = kFile) const { return ini_.Read(file); }
    std::string Listing() const { return ini_.Listing(); }

    // A type-1 read into a buffer of `capacity` bytes preset to the sentinel,
    // with the buffer itself as the default.
    TextRead ReadText(const char* section, const char* key, int32_t capacity = 256, uint16_t flags = kQuotes,
                      const char* file = kFile) const;
    BoolRead ReadBool(const char* section, const char* key, uint16_t flags = kQuotes,
                      const char* file = kFile) const;
    int32_t WriteText(const char* section, const char* key, const char* value, uint16_t flags = kQuotes,
                      const char* file = kFile) const;
    int32_t WriteBool(const char* section, const char* key, uint16_t value, uint16_t flags = kQuotes,
                      const char* file = kFile) const;
    int32_t Remove(const char* section, const char* key, const char* file = kFile) const;

    // As ReadText and WriteText, at a path of any form.
    static TextRead ReadTextAt(const std::string& path, const char* section, const char* key, int32_t capacity = 256,
                               uint16_t flags = kQuotes);
    static int32_t WriteTextAt(const std::string& path, const char* section, const char* key, const char* value,
                               uint16_t flags = kQuotes);

    IniSandbox ini_;
};

}  // namespace zktest
