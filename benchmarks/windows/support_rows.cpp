#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ini_files.h"
#include "rows.h"
#include "zksupt.h"

namespace zkbench {
namespace {

constexpr uint16_t kAccess = 1;  // the flags the library passes on every INI call
constexpr double kSmallFileTarget = 0.5;
constexpr double kReadTarget = 1.0;
// A write must read the file before it replaces it: its floor is a read
// afresh plus the durable replace, not the replace alone.
constexpr double kWriteTarget = 1.10;
constexpr std::size_t kSmallFile = 4 * 1024;
constexpr std::size_t kSizes[] = {kSmallFile, 64 * 1024, 1024 * 1024};
constexpr char kReadGroup[] = "Support library reads against the profile functions, same file";
constexpr char kWriteGroup[] = "Support library writes, for information, against a bare durable replace of the same bytes";

const SMEnumEntry kLevelNames[] = {
    {"INVALID", 0}, {"DEFAULT", 0}, {"user", 1}, {"poweruser", 3}, {"admin", 7},
};

std::string SizeLabel(std::size_t bytes) {
    return bytes >= 1024 * 1024 ? std::to_string(bytes / (1024 * 1024)) + " MiB"
                                : std::to_string(bytes / 1024) + " KiB";
}

// "4k", "64k", "1m": the file-name part for a size.
std::string Stem(std::size_t bytes) {
    return bytes >= 1024 * 1024 ? std::to_string(bytes / (1024 * 1024)) + "m" : std::to_string(bytes / 1024) + "k";
}

uint32_t MatchLevel(const char* text) {
    for (const SMEnumEntry& row : kLevelNames)
        if (lstrcmpiA(row.name, text) == 0) return row.value;
    return 0;
}

// ---- Reads -----------------------------------------------------------------

// Wine's profile functions keep a parsed file per process, but reparse any
// file written in the last two seconds or so (timestamps are coarse). An
// agent's files are seldom written, so the baseline is taken in that steady
// state: the read files are dated an hour back.
void DateBack(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
    t.QuadPart -= 3600ull * 10'000'000ull;
    const FILETIME past{t.LowPart, t.HighPart};
    SetFileTime(file, nullptr, &past, &past);
    CloseHandle(file);
}

// One side of a read row: fills `last` with what it read, as text, so that
// the check compares values and not each API's own status convention.
struct ReadSide {
    std::shared_ptr<std::string> last = std::make_shared<std::string>();
    Side side;
    std::function<std::string()> outcome() const {
        return [l = last] { return *l; };
    }
};

enum class ReadKind { Text, Bool, Level };

ReadSide SupportRead(ReadKind kind, std::string path, std::string section, const char* key) {
    ReadSide r;
    r.side.call = [kind, path, section, key, last = r.last] {
        char buffer[256];
        switch (kind) {
            case ReadKind::Text: {
                int32_t size = sizeof buffer;
                const int32_t status = SMReadINIPathFileValue(section.c_str(), key, SM_INI_TYPE_TEXT, buffer, &size,
                                                              nullptr, 0, path.c_str(), kAccess);
                if (status == 0) last->assign(buffer);
                else last->assign("status " + std::to_string(status));
                break;
            }
            case ReadKind::Bool: {
                uint16_t value = 0;
                int32_t size = 2;
                const int32_t status = SMReadINIPathFileValue(section.c_str(), key, SM_INI_TYPE_BOOL16, &value,
                                                              &size, &value, 2, path.c_str(), kAccess);
                std::snprintf(buffer, sizeof buffer, "%u", status == 0 ? value : 9999u);
                last->assign(buffer);
                break;
            }
            case ReadKind::Level: {
                const uint32_t value =
                    SMReadINIEnums32Value(section.c_str(), key, kLevelNames, 5, 0, path.c_str(), kAccess);
                last->assign(std::to_string(value));
                break;
            }
        }
    };
    return r;
}

ReadSide ProfileRead(ReadKind kind, std::string path, std::string section, const char* key) {
    ReadSide r;
    r.side.call = [kind, path, section, key, last = r.last] {
        char buffer[256];
        switch (kind) {
            case ReadKind::Text:
                GetPrivateProfileStringA(section.c_str(), key, "", buffer, sizeof buffer, path.c_str());
                last->assign(buffer);
                break;
            case ReadKind::Bool:
                last->assign(std::to_string(GetPrivateProfileIntA(section.c_str(), key, 9999, path.c_str())));
                break;
            case ReadKind::Level:
                GetPrivateProfileStringA(section.c_str(), key, "", buffer, sizeof buffer, path.c_str());
                last->assign(std::to_string(MatchLevel(buffer)));
                break;
        }
    };
    return r;
}

// The file I/O a read afresh cannot avoid: open, ask the size, read it all
// into a buffer kept from call to call, close. The outcome is the value the
// support library would find, so that the check still compares like with like.
ReadSide BareRead(std::string path, std::string expected) {
    ReadSide r;
    r.side.call = [path, expected, last = r.last, buffer = std::make_shared<std::string>()] {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            last->assign("cannot open");
            return;
        }
        LARGE_INTEGER size{};
        GetFileSizeEx(file, &size);
        buffer->resize(static_cast<std::size_t>(size.QuadPart));
        DWORD got = 0;
        const BOOL ok = ReadFile(file, buffer->data(), static_cast<DWORD>(buffer->size()), &got, nullptr);
        CloseHandle(file);
        last->assign(ok && got == buffer->size() ? expected : "short read");
    };
    return r;
}

// Both sides read the same generated file, written once and dated back so
// that the profile functions serve it from their cache, as they would a
// settled file.
void SetReadSides(Row* row, const zktest::IniSandbox& ini, const std::string& file,
                  const GeneratedIni& content, const ReadSide& measured, const ReadSide& base) {
    row->setup = [&ini, file, bytes = content.bytes] {
        if (ini.Read(file) != bytes) ini.Write(file, bytes);
        DateBack(ini.PathOf(file));
    };
    row->measured = measured.side;
    row->base = base.side;
    row->measuredOutcome = measured.outcome();
    row->baseOutcome = base.outcome();
    row->fileBytes = content.bytes.size();
}

void AddBareReadRows(const Context& c, std::vector<Row>* rows) {
    const zktest::IniSandbox& ini = c.ini;
    for (const std::size_t size : kSizes) {
        const std::string file = "read-" + Stem(size) + ".ini";
        const GeneratedIni content = MakeIniOfSize(size);
        const std::string path = ini.PathOf(file);
        ReadSide measured = SupportRead(ReadKind::Text, path, content.lastSection, kTextKey);
        ReadSide base = BareRead(path, content.textValue);
        Row row;
        row.group = "Support library reads, for information, against the file I/O of a read afresh";
        row.series = "SMReadINIPathFileValue text, key near end, vs open+read+close";
        row.name = "SMReadINIPathFileValue text, key near end, " + SizeLabel(size);
        row.baseline = "open+size+read+close";
        SetReadSides(&row, ini, file, content, measured, base);
        rows->push_back(std::move(row));
    }
}

void AddReadRows(const Context& c, std::vector<Row>* rows) {
    struct Kind {
        ReadKind kind;
        const char* measured;
        const char* baseline;
        const char* key;
    };
    const Kind kinds[] = {
        {ReadKind::Text, "SMReadINIPathFileValue text", "GetPrivateProfileStringA", kTextKey},
        {ReadKind::Bool, "SMReadINIPathFileValue bool", "GetPrivateProfileIntA", kBoolKey},
        {ReadKind::Level, "SMReadINIEnums32Value", "GetPrivateProfileStringA+match", kLevelKey},
    };
    const zktest::IniSandbox& ini = c.ini;
    for (const Kind& k : kinds) {
        for (const bool nearEnd : {false, true}) {
            for (const std::size_t size : kSizes) {
                const std::string file = "read-" + Stem(size) + ".ini";
                const GeneratedIni content = MakeIniOfSize(size);
                const std::string path = ini.PathOf(file);
                const std::string section = nearEnd ? content.lastSection : content.firstSection;
                ReadSide measured = SupportRead(k.kind, path, section, k.key);
                ReadSide base = ProfileRead(k.kind, path, section, k.key);
                Row row;
                row.group = kReadGroup;
                row.series = std::string(k.measured) + (nearEnd ? ", key near end" : ", key near start");
                row.name = row.series + ", " + SizeLabel(size);
                row.baseline = k.baseline;
                SetReadSides(&row, ini, file, content, measured, base);
                row.target = size == kSmallFile ? kSmallFileTarget : kReadTarget;
                rows->push_back(std::move(row));
            }
        }
    }
}

// ---- Writes ----------------------------------------------------------------

// Two values of one length, written alternately so that every write changes
// the file; `next` is shared by every writer of the same file.
struct Alternation {
    int next = 0;
    const char* Value() const { return next == 0 ? "written by the benchmark: AAAA" : "written by the benchmark: BBBB"; }
};

bool DurableReplace(const std::string& target, const std::string& temp, const std::string& bytes) {
    HANDLE file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    ok = FlushFileBuffers(file) && ok;
    CloseHandle(file);
    return ok && MoveFileExA(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

void AddWriteRows(const Context& c, std::vector<Row>* rows) {
    const zktest::IniSandbox& ini = c.ini;
    std::vector<Row> bare, informative, readAndReplace;
    for (const std::size_t size : kSizes) {
        const std::string label = SizeLabel(size);
        const std::string stem = Stem(size);
        const GeneratedIni content = MakeIniOfSize(size);
        const std::string section = content.lastSection;
        const std::string supportFile = "write-" + stem + ".ini";
        const std::string profileFile = "profile-" + stem + ".ini";
        const std::string supportPath = ini.PathOf(supportFile);
        const std::string profilePath = ini.PathOf(profileFile);

        auto supportTurn = std::make_shared<Alternation>();
        auto status = std::make_shared<int32_t>(0);
        Side support{{}, [supportPath, section, supportTurn, status] {
                         const char* value = supportTurn->Value();
                         *status = SMWriteINIPathFileValue(section.c_str(), kTextKey, SM_INI_TYPE_TEXT, value,
                                                           static_cast<int32_t>(std::strlen(value) + 1),
                                                           supportPath.c_str(), kAccess);
                         supportTurn->next ^= 1;
                     }};
        auto supportOutcome = [status] { return "status " + std::to_string(*status); };

        // The bytes the support library's two writes produce, captured once,
        // so that the floor writes exactly what the library writes.
        auto images = std::make_shared<std::string[]>(2);
        auto floorStatus = std::make_shared<int32_t>(0);
        Side durable{{}, [supportPath, supportTurn, images, floorStatus] {
                         const bool ok = DurableReplace(supportPath, supportPath + ".floor", images[supportTurn->next]);
                         *floorStatus = ok ? 0 : -1;
                         supportTurn->next ^= 1;
                     }};
        auto floorOutcome = [floorStatus] { return "status " + std::to_string(*floorStatus); };

        Row row;
        row.group = kWriteGroup;
        row.series = "SMWriteINIPathFileValue text, key near end";
        row.name = row.series + ", " + label;
        row.baseline = "temp file, flush, rename";
        row.setup = [&ini, supportFile, bytes = content.bytes, support, images, supportTurn] {
            ini.Write(supportFile, bytes);
            supportTurn->next = 0;
            for (int i = 0; i < 2; ++i) {
                support.call();
                images[i] = ini.Read(supportFile).value_or("");
            }
            ini.Write(supportFile, bytes);
            supportTurn->next = 0;
        };
        row.measured = support;
        row.base = durable;
        row.measuredOutcome = supportOutcome;
        row.baseOutcome = floorOutcome;
        // No state comparison: the two sides write alternate values, and the
        // floor's bytes are the library's own by construction.
        row.target = 0;
        row.fileBytes = content.bytes.size();
        bare.push_back(row);

        // For information: the profile function, which rewrites the file in
        // place and does not flush. On its own copy of the file, because it
        // may respell what it does not understand.
        auto profileTurn = std::make_shared<Alternation>();
        auto profileStatus = std::make_shared<int32_t>(0);
        Side profile{{}, [profilePath, section, profileTurn, profileStatus] {
                         const BOOL ok = WritePrivateProfileStringA(section.c_str(), kTextKey, profileTurn->Value(),
                                                                    profilePath.c_str());
                         *profileStatus = ok ? 0 : -1;
                         profileTurn->next ^= 1;
                     }};
        Row info = row;
        info.group = "Support library writes, for information, against the profile function";
        info.series = "SMWriteINIPathFileValue text vs WritePrivateProfileStringA";
        info.name = "SMWriteINIPathFileValue text, key near end, " + label;
        info.baseline = "WritePrivateProfileStringA";
        info.setup = [&ini, supportFile, profileFile, bytes = content.bytes] {
            ini.Write(supportFile, bytes);
            ini.Write(profileFile, bytes);
        };
        info.base = profile;
        info.baseOutcome = [profileStatus] { return "status " + std::to_string(*profileStatus); };
        info.state = {};
        info.target = 0;
        informative.push_back(std::move(info));

        // The target: what an edit of one value cannot avoid, reading the
        // file afresh before the durable replace.
        Row edit = row;
        edit.group = "Support library writes against a read afresh plus the durable replace";
        edit.series = "SMWriteINIPathFileValue text vs read+replace";
        edit.baseline = "read, temp file, flush, rename";
        ReadSide read = BareRead(supportPath, "read");
        edit.base = Side{{}, [read, durable] {
                             read.side.call();
                             durable.call();
                         }};
        edit.target = kWriteTarget;
        readAndReplace.push_back(std::move(edit));
    }
    for (Row& row : readAndReplace) rows->push_back(std::move(row));
    for (Row& row : bare) rows->push_back(std::move(row));
    for (Row& row : informative) rows->push_back(std::move(row));
}

}  // namespace

std::vector<Row> SupportRows(const Context& context) {
    std::vector<Row> rows;
    AddReadRows(context, &rows);
    AddBareReadRows(context, &rows);
    AddWriteRows(context, &rows);
    return rows;
}

}  // namespace zkbench
