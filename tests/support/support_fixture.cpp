#include "support_fixture.h"

#include <cstring>
#include <vector>

namespace zktest {

CurrentFolder::CurrentFolder(const std::string& folder) {
    char before[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, before);
    before_ = before;
    EXPECT_TRUE(SetCurrentDirectoryA(folder.c_str())) << folder;
}

CurrentFolder::~CurrentFolder() { SetCurrentDirectoryA(before_.c_str()); }

TextRead SupportTest::ReadTextAt(const std::string& path, const char* section, const char* key, int32_t capacity,
                                 uint16_t flags) {
    std::vector<char> buffer(static_cast<size_t>(capacity) + 1, '\0');
    std::memcpy(buffer.data(), kTextSentinel, std::min(sizeof kTextSentinel, buffer.size() - 1));
    TextRead r;
    r.size = capacity;
    r.status = SMReadINIPathFileValue(section, key, SM_INI_TYPE_TEXT, buffer.data(), &r.size, buffer.data(),
                                      capacity, path.c_str(), flags);
    r.text = buffer.data();
    return r;
}

TextRead SupportTest::ReadText(const char* section, const char* key, int32_t capacity, uint16_t flags,
                               const char* file) const {
    return ReadTextAt(Path(file), section, key, capacity, flags);
}

BoolRead SupportTest::ReadBool(const char* section, const char* key, uint16_t flags, const char* file) const {
    BoolRead r;
    r.value = kBoolSentinel;
    int32_t size = 2;
    const std::string path = Path(file);
    r.status = SMReadINIPathFileValue(section, key, SM_INI_TYPE_BOOL16, &r.value, &size, &r.value, 2,
                                      path.c_str(), flags);
    return r;
}

int32_t SupportTest::WriteTextAt(const std::string& path, const char* section, const char* key, const char* value,
                                 uint16_t flags) {
    return SMWriteINIPathFileValue(section, key, SM_INI_TYPE_TEXT, value,
                                   static_cast<int32_t>(std::strlen(value) + 1), path.c_str(), flags);
}

int32_t SupportTest::WriteText(const char* section, const char* key, const char* value, uint16_t flags,
                               const char* file) const {
    return WriteTextAt(Path(file), section, key, value, flags);
}

int32_t SupportTest::WriteBool(const char* section, const char* key, uint16_t value, uint16_t flags,
                               const char* file) const {
    const std::string path = Path(file);
    return SMWriteINIPathFileValue(section, key, SM_INI_TYPE_BOOL16, &value, 2, path.c_str(), flags);
}

int32_t SupportTest::Remove(const char* section, const char* key, const char* file) const {
    const std::string path = Path(file);
    return SMWriteINIPathFileValue(section, key, SM_INI_TYPE_TEXT, nullptr, 0, path.c_str(), kQuotes);
}

}  // namespace zktest
