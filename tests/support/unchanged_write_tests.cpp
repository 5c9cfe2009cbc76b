// A write whose value the file already holds, as reads see it, leaves the
// file alone: not rewritten in place (same last-write time) and not replaced
// (same file index, so no rename happened). So a read-only file takes such a
// write with status 0 rather than refusing it, and a setting applied again
// and again costs no disk write and never disturbs readers in other
// processes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>

#include "file_times.h"
#include "support_fixture.h"
#include "zksupt.h"

namespace {

// What tells a file from its replacement, and a rewritten file from one left
// alone.
struct FileState {
    DWORD volume = 0;
    ULONGLONG index = 0;
    ULONGLONG lastWrite = 0;
    ULONGLONG size = 0;
    DWORD attributes = 0;

    bool operator==(const FileState&) const = default;
};

void PrintTo(const FileState& s, std::ostream* out) {
    *out << "{volume " << s.volume << ", index " << s.index << ", last write " << s.lastWrite << ", size " << s.size
         << ", attributes " << s.attributes << "}";
}

ULONGLONG Join(DWORD high, DWORD low) { return (ULONGLONG{high} << 32) | low; }

std::optional<FileState> StateOf(const std::string& path) {
    // Held for no longer than the query: a handle left open would block the
    // library's rename.
    HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL ok = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    if (!ok) return std::nullopt;
    return FileState{info.dwVolumeSerialNumber, Join(info.nFileIndexHigh, info.nFileIndexLow),
                     Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime),
                     Join(info.nFileSizeHigh, info.nFileSizeLow), info.dwFileAttributes};
}

// The file is read-only while this lives, and writable again after, so that
// the next case and the sandbox's clean-up can replace or delete it.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(std::string path) : path_(std::move(path)) {
        EXPECT_TRUE(SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_READONLY)) << GetLastError();
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile() { SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_NORMAL); }

private:
    std::string path_;
};

constexpr uint16_t kFalse = 0;
constexpr uint16_t kTrue = 1;
constexpr uint16_t kSeven = 7;  // any non-zero value is stored as "1"

// One write, as a caller passes it.
struct Write {
    const char* what;
    const char* file;  // the file before the write
    const char* section;
    const char* key;
    int32_t type;
    const void* value;  // with SM_INI_TYPE_TEXT, null removes the key
    uint16_t flags;
};

int32_t SizeOf(const Write& w) {
    if (w.type == SM_INI_TYPE_BOOL16) return sizeof(uint16_t);
    return w.value == nullptr ? 0 : static_cast<int32_t>(std::strlen(static_cast<const char*>(w.value)) + 1);
}

class UnchangedWrite : public zktest::SupportTest {
protected:
    // Puts the case's file in place, dated back so that a rewrite would show
    // as a newer last-write time.
    FileState Prepare(const Write& w) {
        Put(w.file);
        EXPECT_TRUE(zktest::DateBack(Path())) << GetLastError();
        const std::optional<FileState> state = StateOf(Path());
        EXPECT_TRUE(state.has_value());
        return state.value_or(FileState{});
    }

    int32_t Apply(const Write& w) const {
        const std::string path = Path();
        return SMWriteINIPathFileValue(w.section, w.key, w.type, w.value, SizeOf(w), path.c_str(), w.flags);
    }
};

TEST_F(UnchangedWrite, ValueAlreadyThereLeavesTheFileAsItWasAndIsNotRefusedWhenReadOnly) {
    const Write writes[] = {
        {"the same text", "[s]\r\nk=one\r\n", "s", "k", SM_INI_TYPE_TEXT, "one", kQuotes},
        {"section and key in another letter case", "[s]\r\nk=one\r\n", "S", "K", SM_INI_TYPE_TEXT, "one", kQuotes},
        {"names with blanks around them", "[s]\r\nk=one\r\n", " s ", "\tk ", SM_INI_TYPE_TEXT, "one", kQuotes},
        {"blanks around the stored name and value", "[s]\r\n  K  =  one  \r\n", "s", "k", SM_INI_TYPE_TEXT, "one",
         kQuotes},
        {"quotes that reads drop", "[s]\r\nk=\"one\"\r\n", "s", "k", SM_INI_TYPE_TEXT, "one", kQuotes},
        {"blanks that quotes keep", "[s]\r\nk=' one '\r\n", "s", "k", SM_INI_TYPE_TEXT, " one ", kQuotes},
        {"quotes that are the value, without profile quoting", "[s]\r\nk=\"one\"\r\n", "s", "k", SM_INI_TYPE_TEXT,
         "\"one\"", 0},
        {"an empty value", "[s]\r\nk=\r\n", "s", "k", SM_INI_TYPE_TEXT, "", kQuotes},
        {"the first of two lines of the key", "[s]\r\nk=one\r\nK=two\r\n", "s", "k", SM_INI_TYPE_TEXT, "one", kQuotes},
        {"the first of two sections of the name", "[s]\r\nk=one\r\n[S]\r\nk=two\r\n", "s", "k", SM_INI_TYPE_TEXT,
         "one", kQuotes},
        {"LF line ends, the last line without one", "; by hand\n[s]\nk=one", "s", "k", SM_INI_TYPE_TEXT, "one",
         kQuotes},
        {"bool16 1 over 1", "[s]\r\nk=1\r\n", "s", "k", SM_INI_TYPE_BOOL16, &kTrue, kQuotes},
        {"bool16 7 over 1", "[s]\r\nk=1\r\n", "s", "k", SM_INI_TYPE_BOOL16, &kSeven, kQuotes},
        {"bool16 0 over 0 with blanks", "[s]\r\nk = 0 \r\n", "s", "k", SM_INI_TYPE_BOOL16, &kFalse, kQuotes},
        {"removing an absent key", "[s]\r\nk=one\r\n", "s", "absent", SM_INI_TYPE_TEXT, nullptr, kQuotes},
        {"removing from an absent section", "[s]\r\nk=one\r\n", "t", "k", SM_INI_TYPE_TEXT, nullptr, kQuotes},
        {"removing a key that only another section holds", "[s]\r\nk=one\r\n[t]\r\nx=1\r\n", "s", "x",
         SM_INI_TYPE_TEXT, nullptr, kQuotes},
        {"removing a key of a later section of the same name, which reads never see",
         "[s]\r\nk=one\r\n[t]\r\n[s]\r\nx=1\r\n", "s", "x", SM_INI_TYPE_TEXT, nullptr, kQuotes},
    };
    for (const bool readOnly : {false, true}) {
        for (const Write& w : writes) {
            SCOPED_TRACE(std::string(w.what) + (readOnly ? ", read-only" : ""));
            const FileState before = Prepare(w);
            std::optional<ReadOnlyFile> locked;
            if (readOnly) locked.emplace(Path());
            const std::optional<FileState> expected = StateOf(Path());
            EXPECT_EQ(Apply(w), SM_STATUS_OK);
            EXPECT_EQ(StateOf(Path()), expected);
            locked.reset();
            EXPECT_EQ(StateOf(Path()), before);
            EXPECT_EQ(Bytes(), w.file);
        }
    }
}

// The checks above can tell: a write that changes the text replaces the
// file, and a read-only file refuses it.
TEST_F(UnchangedWrite, ValueNotYetThereReplacesTheFileOrIsRefusedWhenReadOnly) {
    const Write writes[] = {
        {"another value", "[s]\r\nk=one\r\n", "s", "k", SM_INI_TYPE_TEXT, "two", kQuotes},
        {"a value for a key line without '='", "[s]\r\nk\r\n", "s", "k", SM_INI_TYPE_TEXT, "", kQuotes},
        {"quotes that are the value, with profile quoting", "[s]\r\nk=\"one\"\r\n", "s", "k", SM_INI_TYPE_TEXT,
         "\"one\"", kQuotes},
        {"removing a present key", "[s]\r\nk=one\r\n", "s", "k", SM_INI_TYPE_TEXT, nullptr, kQuotes},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(w.what);
        FileState before = Prepare(w);
        {
            ReadOnlyFile locked(Path());
            EXPECT_EQ(Apply(w), SM_STATUS_ACCESS_DENIED);
        }
        EXPECT_EQ(StateOf(Path()), before);
        EXPECT_EQ(Apply(w), SM_STATUS_OK);
        const std::optional<FileState> after = StateOf(Path());
        ASSERT_TRUE(after.has_value());
        EXPECT_NE(after->index, before.index) << "replaced, not rewritten in place";
        EXPECT_GT(after->lastWrite, before.lastWrite);
        EXPECT_NE(Bytes(), w.file);
    }
}

}  // namespace
