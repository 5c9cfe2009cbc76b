#include "support_fixture.h"

#include <cstring>
#include <vector>

namespace zktest {


TextRead SupportTest::ReadText(const char* section, const char* key, int32_t capacity, uint16_t flags,
                               const char* file) const {
    std::vector<char> buffer(static_cast<size_t>(capacity) + 1, '\0');
    std::memcpy(buffer.data(), kTextSentinel, std::min(sizeof kTextSentinel, buffer.size() - 1));
    TextRead r;
    r.size = capacity;
    const std::string path = Path(file);
    r.status = SMReadINIPathFileValue(section, key, SM_INI_TYPE_TEXT, buffer.data(), &r.size, buffer.data(),
                                      capacity, path.c_str(), flags);
    r.text = buffer.data();
    return r;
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

int32_t SupportTest::WriteText(const char* section, const char* key, const char* value, uint16_t flags,
                               const char* file) const {
    const std::string path = Path(file);
    return SMWriteINIPathFileValue(section, key, SM_INI_TYPE_TEXT, value,
                                   static_cast<int32_t>(std::strlen(value) + 1), path.c_str(), flags);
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
