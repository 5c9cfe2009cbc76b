// Files shaped like the INI files found on real machines (a Pipfile, a
// systemd unit, a tox.ini, win.ini and system.ini, a printer .inf, a file
// saved with a byte order mark) and one of lines only made-up files hold,
// each read key by key through zksupt64.dll and through the Windows profile
// functions: both must read every key the same, but for the differences
// listed below, each with its reason. Then each key is changed and removed
// through zksupt64.dll: the rest of the file stays byte for byte and reads
// the same to the profile functions.
//
// The win.ini and system.ini shapes go by other names: the profile functions
// take some sections of files so named from the registry (IniFileMapping),
// wherever the file is, and would not be reading the file.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "edit_parts.h"
#include "ini_document.h"
#include "ini_lines.h"
#include "ini_sandbox.h"
#include "ini_syntax.h"
#include "ini_text.h"
#include "test_module.h"
#include "visible_text.h"
#include "zksupt.h"

namespace {

using zktest::Show;

const char* const kFiles[] = {
    "Pipfile", "agent.service", "tox.ini", "desktop-win.ini", "boot-system.ini", "printer.inf", "settings.ini",
    "made-up.ini",
};

enum class Reader { Text, Number };

struct Difference {
    const char* file;
    const char* section;
    const char* key;
    Reader reader;
    const char* reason;
};

constexpr const char* kByteOrderMark =
    "a file with a UTF-8 byte order mark: the profile functions convert its text to the ANSI code page "
    "(best-fitting what that lacks, and Windows is reported to ignore the mark altogether); we return and match "
    "the bytes as they stand";
constexpr const char* kWord =
    "a 16-bit boolean reads yes/no, true/false, on/off as 1/0; GetPrivateProfileInt reads no digits there";

// Every place where zksupt64.dll and the profile functions read a file
// differently. A difference not listed fails the test, and so does a listed
// one that no longer shows.
const Difference kDifferences[] = {
    {"settings.ini", "General", "site", Reader::Text, kByteOrderMark},
    {"settings.ini", "General", "symbol", Reader::Text, kByteOrderMark},
    {"settings.ini", "General", "quoted", Reader::Text, kByteOrderMark},
    {"settings.ini", "\xC3\x9C" "berblick", "enabled", Reader::Text, kByteOrderMark},
    {"settings.ini", "\xC3\x9C" "berblick", "enabled", Reader::Number, kByteOrderMark},
    {"settings.ini", "\xDC" "berblick", "enabled", Reader::Text, kByteOrderMark},
    {"settings.ini", "\xDC" "berblick", "enabled", Reader::Number, kByteOrderMark},
    {"Pipfile", "[source]", "verify_ssl", Reader::Number, kWord},
    {"agent.service", "Service", "PrivateTmp", Reader::Number, kWord},
    {"agent.service", "Service", "NoNewPrivileges", Reader::Number, kWord},
    {"agent.service", "Service", "#DynamicUser", Reader::Number, kWord},
    {"tox.ini", "tox", "isolated_build", Reader::Number, kWord},
    {"tox.ini", "tox", "skip_missing_interpreters", Reader::Number, kWord},
    {"tox.ini", "testenv:lint", "skip_install", Reader::Number, kWord},
};

constexpr const char* kDefaultText = "(default)";
constexpr INT kDefaultNumber = 12345;
constexpr DWORD kTextCapacity = 4096;
constexpr std::string_view kNewValue = " new value ";

struct Name {
    std::string section;
    std::string key;
    bool operator<(const Name& o) const { return std::tie(section, key) < std::tie(o.section, o.key); }
};

std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; });
    return s;
}

std::string CorpusBytes(const std::string& file) {
    std::ifstream in(zktest::ProgramFolder() + "profile_corpus\\" + file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The NUL-separated strings of a profile function's list.
std::vector<std::string> SplitList(const std::vector<char>& buffer, DWORD length) {
    std::vector<std::string> items;
    for (DWORD at = 0; at < length && buffer[at] != '\0'; at += static_cast<DWORD>(items.back().size()) + 1)
        items.emplace_back(&buffer[at]);
    return items;
}

// Every section and key the profile functions list (lines without '='
// included), every one our syntax sees, the keys in upper case, and a key
// that is nowhere.
std::set<Name> NamesToRead(const std::string& bytes, const std::string& path) {
    std::set<Name> names;
    std::vector<char> buffer(1 << 16);
    const DWORD size = static_cast<DWORD>(buffer.size());
    for (const std::string& section :
         SplitList(buffer, GetPrivateProfileSectionNamesA(buffer.data(), size, path.c_str()))) {
        names.insert({section, "absent-key"});
        for (const std::string& entry :
             SplitList(buffer, GetPrivateProfileSectionA(section.c_str(), buffer.data(), size, path.c_str())))
            names.insert({section, entry.substr(0, entry.find('='))});
    }
    zkini::LineReader reader(bytes, zkini::ContentStart(bytes));
    zkini::Line line;
    std::string section;
    while (reader.Next(line)) {
        const zkini::ParsedLine parsed = zkini::Classify(bytes, line, true);
        if (parsed.kind == zkini::LineKind::Header) section = parsed.name;
        if (parsed.kind == zkini::LineKind::Key && !section.empty()) names.insert({section, std::string(parsed.name)});
    }
    std::set<Name> all = names;
    for (const Name& n : names) all.insert({n.section, Upper(n.key)});
    return all;
}

std::string ProfileText(const Name& n, const std::string& path) {
    char buffer[kTextCapacity] = {};
    GetPrivateProfileStringA(n.section.c_str(), n.key.c_str(), kDefaultText, buffer, kTextCapacity, path.c_str());
    return buffer;
}

std::string OurText(const Name& n, const std::string& path) {
    std::vector<char> buffer(kTextCapacity, '\0');
    int32_t size = static_cast<int32_t>(buffer.size());
    SMReadINIPathFileValue(n.section.c_str(), n.key.c_str(), SM_INI_TYPE_TEXT, buffer.data(), &size, kDefaultText,
                           static_cast<int32_t>(std::strlen(kDefaultText) + 1), path.c_str(), SM_INI_PROFILE_QUOTES);
    return buffer.data();
}

// Our 16-bit read answers "is this text a 16-bit boolean?", which
// GetPrivateProfileInt (leading digits, else 0) does not ask: they are
// compared where ours gives a number or finds nothing, not where it refuses
// the text (262..264).
struct NumberReads {
    bool comparable = false;
    bool same = false;
    std::string ours;
    std::string theirs;
};

NumberReads ReadNumbers(const Name& n, const std::string& path) {
    uint16_t value = 0;
    int32_t size = sizeof value;
    const int32_t status = SMReadINIPathFileValue(n.section.c_str(), n.key.c_str(), SM_INI_TYPE_BOOL16, &value, &size,
                                                  nullptr, 0, path.c_str(), SM_INI_PROFILE_QUOTES);
    const UINT theirs = GetPrivateProfileIntA(n.section.c_str(), n.key.c_str(), kDefaultNumber, path.c_str());
    NumberReads r;
    r.theirs = std::to_string(theirs);
    if (status == SM_STATUS_OK) {
        r.comparable = true;
        r.same = static_cast<uint16_t>(theirs) == value;
        r.ours = std::to_string(value);
    } else if (status == SM_STATUS_NOT_FOUND) {
        r.comparable = true;
        r.same = theirs == static_cast<UINT>(kDefaultNumber);
        r.ours = "(default)";
    }
    return r;
}

struct Mismatch {
    Name name;
    Reader reader;
    std::string ours;
    std::string theirs;
};

// What each side reads for every name.
struct Reads {
    std::map<Name, std::string> profileTexts;
    std::vector<Mismatch> mismatches;
};

Reads ReadAll(const std::set<Name>& names, const std::string& path) {
    Reads r;
    for (const Name& n : names) {
        const std::string theirs = ProfileText(n, path);
        r.profileTexts[n] = theirs;
        if (const std::string ours = OurText(n, path); ours != theirs)
            r.mismatches.push_back({n, Reader::Text, ours, theirs});
        if (const NumberReads numbers = ReadNumbers(n, path); numbers.comparable && !numbers.same)
            r.mismatches.push_back({n, Reader::Number, numbers.ours, numbers.theirs});
    }
    return r;
}

// A listed difference covers every spelling of its names that reads the
// same line.
bool Covers(const Difference& d, const std::string& file, const Name& n, Reader reader) {
    return file == d.file && zkini::EqualsIgnoreAsciiCase(n.section, d.section) &&
           zkini::EqualsIgnoreAsciiCase(n.key, d.key) && reader == d.reader;
}

bool Listed(const std::string& file, const Name& n, Reader reader) {
    return std::any_of(std::begin(kDifferences), std::end(kDifferences),
                       [&](const Difference& d) { return Covers(d, file, n, reader); });
}

const char* NameOf(Reader r) { return r == Reader::Text ? "text" : "number"; }

// Every mismatch is listed; with `all`, every listed difference of the file
// showed.
void ExpectOnlyListedDifferences(const std::string& file, const std::vector<Mismatch>& mismatches, bool all) {
    for (const Mismatch& m : mismatches) {
        EXPECT_TRUE(Listed(file, m.name, m.reader))
            << "[" << Show(m.name.section) << "] " << Show(m.name.key) << " (" << NameOf(m.reader) << "): ours "
            << Show(m.ours) << ", the profile functions " << Show(m.theirs);
    }
    if (!all) return;
    for (const Difference& d : kDifferences) {
        if (file != d.file) continue;
        const bool shown = std::any_of(mismatches.begin(), mismatches.end(),
                                       [&](const Mismatch& m) { return Covers(d, file, m.name, m.reader); });
        EXPECT_TRUE(shown) << "listed but read alike: [" << Show(d.section) << "] " << d.key << " ("
                           << NameOf(d.reader) << ")";
    }
}

// Sets the file's times an hour and more into the past, a new time each
// call: both sides then read it through their caches (ours holds files
// older than 2 seconds, as an index), and each version still looks new to
// them.
void Backdate(const std::string& path) {
    constexpr ULONGLONG kTicksPerSecond = 10'000'000;
    static ULONGLONG calls = 0;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const ULONGLONG ticks = ((ULONGLONG{now.dwHighDateTime} << 32) | now.dwLowDateTime) -
                            (3600 + 10 * ++calls) * kTicksPerSecond;
    const FILETIME past{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    const HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetFileTime(file, &past, &past, &past));
    CloseHandle(file);
}

class Corpus : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        bytes_ = CorpusBytes(GetParam());
        ASSERT_FALSE(bytes_.empty()) << "missing corpus file " << GetParam();
        path_ = ini_.PathOf(GetParam());
        PutOriginal();
        names_ = NamesToRead(bytes_, path_);
    }

    void PutOriginal() const {
        ini_.Write(GetParam(), bytes_);
        Backdate(path_);
    }

    // Writes through zksupt64.dll; a null value removes the key.
    void Write(const Name& n, const std::string* value) const {
        ASSERT_EQ(SMWriteINIPathFileValue(n.section.c_str(), n.key.c_str(), SM_INI_TYPE_TEXT,
                                          value != nullptr ? value->c_str() : nullptr,
                                          value != nullptr ? static_cast<int32_t>(value->size() + 1) : 0,
                                          path_.c_str(), SM_INI_PROFILE_QUOTES),
                  SM_STATUS_OK);
        Backdate(path_);
    }

    std::string Current() const { return ini_.Read(GetParam()).value_or(""); }

    zktest::IniSandbox ini_;
    std::string bytes_;
    std::string path_;
    std::set<Name> names_;
};

TEST_P(Corpus, EveryKeyReadsAsTheProfileFunctionsReadIt) {
    ExpectOnlyListedDifferences(GetParam(), ReadAll(names_, path_).mismatches, true);
}

// The change touched one line only.
void ExpectOneLineChanged(std::string_view before, std::string_view after) {
    const auto [removed, added] = zktest::ChangedPartsOf(before, after);
    EXPECT_FALSE(zktest::HasLineEnd(removed)) << Show(removed);
    EXPECT_FALSE(zktest::HasLineEnd(added)) << Show(added);
}

// What is left is the file's lines in order, less some lines of the key.
void ExpectOnlyLinesOfKeyRemoved(std::string_view before, std::string_view after, const std::string& key) {
    const std::vector<std::string_view> from = zktest::LinesOf(before);
    std::size_t at = 0;
    for (const std::string_view line : zktest::LinesOf(after)) {
        for (; at < from.size() && from[at] != line; ++at) {
            const zkini::Line whole{0, from[at].size(), from[at].size()};
            const zkini::ParsedLine parsed = zkini::Classify(from[at], whole, true);
            EXPECT_TRUE(parsed.kind == zkini::LineKind::Key && zkini::EqualsIgnoreAsciiCase(parsed.name, key))
                << "removed " << Show(from[at]);
        }
        ASSERT_LT(at, from.size()) << "not a line of the file: " << Show(line);
        ++at;
    }
}

// Each key present in the file, changed then removed: only its own lines
// change, every other name reads as before to the profile functions, and
// both sides still agree.
TEST_P(Corpus, ChangeAndRemoveLeaveTheRestAsItWas) {
    const Reads original = ReadAll(names_, path_);
    std::set<Name> edited;
    for (const Name& n : names_) {
        const zkini::FindStatus found = zkini::FindValue(bytes_, n.section, n.key).status;
        if (found != zkini::FindStatus::Found && found != zkini::FindStatus::NoValue) continue;
        // Once a line: its other spellings edit the same line.
        if (!edited.insert({Upper(n.section), Upper(n.key)}).second) continue;
        SCOPED_TRACE("[" + Show(n.section) + "] " + Show(n.key));
        PutOriginal();

        const std::string value(kNewValue);
        ASSERT_NO_FATAL_FAILURE(Write(n, &value));
        ExpectOneLineChanged(bytes_, Current());
        EXPECT_EQ(OurText(n, path_), value);
        const Reads afterChange = ReadAll(names_, path_);
        ExpectOnlyListedDifferences(GetParam(), afterChange.mismatches, false);

        ASSERT_NO_FATAL_FAILURE(Write(n, nullptr));
        ExpectOnlyLinesOfKeyRemoved(bytes_, Current(), n.key);
        EXPECT_EQ(OurText(n, path_), kDefaultText);
        const Reads afterRemove = ReadAll(names_, path_);
        ExpectOnlyListedDifferences(GetParam(), afterRemove.mismatches, false);

        for (const Name& other : names_) {
            // Names of listed differences may spell the edited line in
            // another code page.
            const bool same = zkini::EqualsIgnoreAsciiCase(other.section, n.section) &&
                              zkini::EqualsIgnoreAsciiCase(other.key, n.key);
            if (same || Listed(GetParam(), other, Reader::Text)) continue;
            EXPECT_EQ(afterChange.profileTexts.at(other), original.profileTexts.at(other))
                << "after the change: [" << Show(other.section) << "] " << Show(other.key);
            EXPECT_EQ(afterRemove.profileTexts.at(other), original.profileTexts.at(other))
                << "after the removal: [" << Show(other.section) << "] " << Show(other.key);
        }
    }
}

std::string TestNameOf(const ::testing::TestParamInfo<const char*>& info) {
    std::string name = info.param;
    for (char& c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Files, Corpus, ::testing::ValuesIn(kFiles), TestNameOf);

}  // namespace
