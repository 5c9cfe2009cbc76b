// The INI functions: one value read or written per call. Reads see the file
// as it is on disk at that moment, through the validated read cache; writes
// always read it afresh under its write lock.
#include <windows.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "ini_document.h"
#include "ini_text.h"
#include "ini_values.h"
#include "process_state.h"
#include "wide_path.h"
#include "write_path.h"
#include "zksupt.h"

namespace {

using zkini::ValueStyle;

constexpr uint16_t kKnownIniFlags = SM_INI_PROFILE_QUOTES;
constexpr uint16_t kKnownMatchFlags = SM_ENUM_MATCH_CASE;
constexpr int32_t kBool16Size = 2;

// Nothing thrown (std::bad_alloc) crosses the boundary.
template <typename Body, typename Result>
Result Guarded(Body body, Result onException) {
    try {
        return body();
    } catch (...) {
        return onException;
    }
}

bool IsNonEmpty(const char* s) { return s != nullptr && s[0] != '\0'; }

ValueStyle StyleOf(uint16_t flags) {
    return (flags & SM_INI_PROFILE_QUOTES) != 0 ? ValueStyle::ProfileQuotes : ValueStyle::Raw;
}

int32_t StatusOfNames(const char* section, const char* key) {
    if (section == nullptr || key == nullptr) return SM_STATUS_BAD_ARGUMENT;
    switch (zkini::CheckNames(section, key)) {
    case zkini::NameCheck::Ok:
        return SM_STATUS_OK;
    case zkini::NameCheck::Empty:
        return SM_STATUS_BAD_ARGUMENT;
    default:
        return SM_STATUS_REFUSED;
    }
}

// The stored value of section/key as the caller's style reads it, from the
// file as it is now. `file` keeps the file; the view points into it.
struct StoredText {
    int32_t status = SM_STATUS_OK;
    std::string_view text;
};

StoredText ReadStoredText(const char* section, const char* key, const char* path, uint16_t flags,
                          zksupt::FileSnapshot& file) {
    if (const int32_t status = zksupt::ReadThroughCache(path, file); status != SM_STATUS_OK) return {status, {}};
    const zkini::FindResult found = file.Find(section, key);
    switch (found.status) {
    case zkini::FindStatus::Found:
        return {SM_STATUS_OK, zkini::DecodeValue(found.stored, StyleOf(flags))};
    case zkini::FindStatus::NotText:
        return {SM_STATUS_MALFORMED, {}};
    default:
        return {SM_STATUS_NOT_FOUND, {}};
    }
}

// ---- Reading one value -----------------------------------------------------

struct ReadRequest {
    const char* section;
    const char* key;
    int32_t valueType;
    void* value;
    int32_t* size;
    const char* path;
    uint16_t flags;
};

int32_t CheckReadArguments(const ReadRequest& r) {
    if (r.value == nullptr || r.size == nullptr || !IsNonEmpty(r.path) || (r.flags & ~kKnownIniFlags) != 0)
        return SM_STATUS_BAD_ARGUMENT;
    if (r.valueType == SM_INI_TYPE_TEXT && *r.size < 1) return SM_STATUS_BAD_ARGUMENT;
    if (r.valueType == SM_INI_TYPE_BOOL16 && *r.size < kBool16Size) return SM_STATUS_BAD_ARGUMENT;
    if (r.valueType != SM_INI_TYPE_TEXT && r.valueType != SM_INI_TYPE_BOOL16) return SM_STATUS_BAD_ARGUMENT;
    const int32_t names = StatusOfNames(r.section, r.key);
    // A name that cannot be written cannot be in the file either.
    return names == SM_STATUS_REFUSED ? SM_STATUS_NOT_FOUND : names;
}

int32_t StoreText(std::string_view text, const ReadRequest& r) {
    if (text.size() + 1 > static_cast<std::size_t>(*r.size)) return SM_STATUS_DOES_NOT_FIT;
    char* out = static_cast<char*>(r.value);
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    *r.size = static_cast<int32_t>(text.size() + 1);
    return SM_STATUS_OK;
}

int32_t StoreBool16(std::string_view text, const ReadRequest& r) {
    const zkini::Bool16 parsed = zkini::ParseBool16(text);
    switch (parsed.status) {
    case zkini::Bool16Status::Ok:
        std::memcpy(r.value, &parsed.value, sizeof parsed.value);
        *r.size = kBool16Size;
        return SM_STATUS_OK;
    case zkini::Bool16Status::Empty:
        return SM_STATUS_EMPTY;
    case zkini::Bool16Status::OutOfRange:
        return SM_STATUS_DOES_NOT_FIT;
    default:
        return SM_STATUS_NOT_A_NUMBER;
    }
}

int32_t ReadValue(const ReadRequest& r) {
    if (const int32_t status = CheckReadArguments(r); status != SM_STATUS_OK) return status;
    zksupt::FileSnapshot file;
    const StoredText stored = ReadStoredText(r.section, r.key, r.path, r.flags, file);
    if (stored.status != SM_STATUS_OK) return stored.status;
    return r.valueType == SM_INI_TYPE_TEXT ? StoreText(stored.text, r) : StoreBool16(stored.text, r);
}

// After any failed read the buffer holds the default, as far as it fits;
// a text default cut short stays NUL-terminated.
void PutDefault(const ReadRequest& r, const void* defaultValue, int32_t defaultSize) {
    if (r.value == nullptr || r.size == nullptr || *r.size <= 0 || defaultValue == nullptr ||
        defaultValue == r.value || defaultSize <= 0)
        return;
    const int32_t n = defaultSize < *r.size ? defaultSize : *r.size;
    std::memmove(r.value, defaultValue, static_cast<std::size_t>(n));
    if (r.valueType == SM_INI_TYPE_TEXT && n < defaultSize) static_cast<char*>(r.value)[n - 1] = '\0';
}

// ---- Writing one value -----------------------------------------------------

using zksupt::WriteRequest;

// The text a typed value is stored as, or why it cannot be.
int32_t PrepareValue(int32_t valueType, const void* value, int32_t size, WriteRequest& w) {
    if (valueType == SM_INI_TYPE_BOOL16) {
        if (value == nullptr || size != kBool16Size) return SM_STATUS_BAD_ARGUMENT;
        uint16_t flag = 0;
        std::memcpy(&flag, value, sizeof flag);
        w.text = zkini::FormatBool16(flag);
        return SM_STATUS_OK;
    }
    if (valueType != SM_INI_TYPE_TEXT || size < 0) return SM_STATUS_BAD_ARGUMENT;
    if (value == nullptr) {
        if (size != 0) return SM_STATUS_BAD_ARGUMENT;
        w.remove = true;
        return SM_STATUS_OK;
    }
    // The size must end exactly at the text's NUL: no silent truncation, no
    // reading past the caller's buffer.
    const char* text = static_cast<const char*>(value);
    if (size == 0 || std::memchr(text, '\0', static_cast<std::size_t>(size)) != text + size - 1)
        return SM_STATUS_REFUSED;
    w.text = std::string_view(text, static_cast<std::size_t>(size - 1));
    return zkini::IsStorableValue(w.text, w.style) ? SM_STATUS_OK : SM_STATUS_REFUSED;
}

int32_t ApplyEdit(const WriteRequest& w, const char* path) {
    const std::optional<std::wstring> fullPath = zksupt::FullWidePath(path);
    if (!fullPath) return SM_STATUS_BAD_ARGUMENT;
    const int32_t status = zksupt::WriteUnderLock(w, *fullPath);
    // Whatever the outcome, this process's next read of the file goes to the
    // disk.
    zksupt::ForgetCachedFile(*fullPath);
    return status;
}

int32_t WriteValue(const char* section, const char* key, int32_t valueType, const void* value, int32_t size,
                   const char* path, uint16_t flags) {
    if (!IsNonEmpty(path) || (flags & ~kKnownIniFlags) != 0) return SM_STATUS_BAD_ARGUMENT;
    if (const int32_t status = StatusOfNames(section, key); status != SM_STATUS_OK) return status;
    WriteRequest w{section, key, StyleOf(flags), false, {}};
    if (const int32_t status = PrepareValue(valueType, value, size, w); status != SM_STATUS_OK) return status;
    return ApplyEdit(w, path);
}

// ---- Reading an enumeration ------------------------------------------------

uint32_t ReadEnum(const char* section, const char* key, const SMEnumEntry* table, int32_t rowCount,
                  uint16_t matchFlags, const char* path, uint16_t flags) {
    if (table == nullptr || rowCount <= 0 || (matchFlags & ~kKnownMatchFlags) != 0 || !IsNonEmpty(path) ||
        (flags & ~kKnownIniFlags) != 0 || StatusOfNames(section, key) != SM_STATUS_OK)
        return 0;
    zksupt::FileSnapshot file;
    const StoredText stored = ReadStoredText(section, key, path, flags, file);
    if (stored.status != SM_STATUS_OK) return 0;
    const std::string_view text = zkini::Trim(stored.text);
    const bool matchCase = (matchFlags & SM_ENUM_MATCH_CASE) != 0;
    for (int32_t i = 0; i < rowCount; ++i) {
        if (table[i].name == nullptr) continue;
        const std::string_view name = table[i].name;
        if (matchCase ? text == name : zkini::EqualsIgnoreAsciiCase(text, name)) return table[i].value;
    }
    return 0;
}

}  // namespace

extern "C" int32_t SMReadINIPathFileValue(const char* section, const char* key, int32_t valueType, void* value,
                                          int32_t* size, const void* defaultValue, int32_t defaultSize,
                                          const char* path, uint16_t flags) {
    const ReadRequest request{section, key, valueType, value, size, path, flags};
    const int32_t status = Guarded([&] { return ReadValue(request); }, int32_t{SM_STATUS_IO_ERROR});
    if (status != SM_STATUS_OK) PutDefault(request, defaultValue, defaultSize);
    return status;
}

extern "C" int32_t SMWriteINIPathFileValue(const char* section, const char* key, int32_t valueType,
                                           const void* value, int32_t size, const char* path, uint16_t flags) {
    return Guarded([&] { return WriteValue(section, key, valueType, value, size, path, flags); },
                   int32_t{SM_STATUS_IO_ERROR});
}

extern "C" uint32_t SMReadINIEnums32Value(const char* section, const char* key, const SMEnumEntry* table,
                                          int32_t rowCount, uint16_t matchFlags, const char* path,
                                          uint16_t flags) {
    return Guarded([&] { return ReadEnum(section, key, table, rowCount, matchFlags, path, flags); }, uint32_t{0});
}
