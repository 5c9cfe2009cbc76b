#include <windows.h>
#include <winternl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "held_folder_floor.h"
#include "ini_files.h"
#include "rows.h"
#include "wide_text.h"
#include "zksupt.h"

namespace zkbench {
namespace {

constexpr uint16_t kAccess = 1;  // the flags the library passes on every INI call
constexpr double kSmallFileTarget = 0.5;
constexpr double kReadTarget = 1.0;
// A write must read the file before it replaces it, in the folder it holds,
// and make the new name durable: its floor is the read and durable replace
// made in a held folder, with the folder's flush after the rename.
constexpr double kWriteTarget = 1.25;
// A read served from the cache against the stamp it must look at.
constexpr double kCachedReadTarget = 1.15;
// A read afresh against the file I/O it cannot avoid: the read itself plus
// one pass over the bytes, which shows most at the largest size.
constexpr double kFreshReadTarget = 1.25;
constexpr double kLargeFreshReadTarget = 1.6;
constexpr std::size_t kSmallFile = 4 * 1024;
constexpr std::size_t kLargeFile = 1024 * 1024;
constexpr std::size_t kSizes[] = {kSmallFile, 64 * 1024, kLargeFile};
// Well inside the read cache's 2 s freshness window.
constexpr ULONGLONG kRewriteEveryMs = 1000;
constexpr char kReadGroup[] = "Support library reads against the profile functions, same file";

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

// A read row's file is written once and then left alone: the rows that
// want it settled wait past the read cache's freshness window, which also
// lets Wine's profile functions serve it from their own per-process cache
// (they reparse a file written in the last two seconds or so). An agent's
// files are seldom written, so that is the steady state to compare.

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
ReadSide BareRead(const std::string& path, std::string expected) {
    ReadSide r;
    r.side.call = [path = Wide(path), expected, last = r.last, buffer = std::make_shared<std::string>()] {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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

// The one look at the file that a read served from the cache cannot avoid:
// its stamp, by path, without opening it. The NT form of the path is worked
// out once, as the library works it out once per path.
ReadSide StampQuery(const std::string& path, std::string expected) {
    using QueryFn = NTSTATUS(NTAPI*)(POBJECT_ATTRIBUTES, PFILE_NETWORK_OPEN_INFORMATION);
    const auto query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryFullAttributesFile")));
    auto ntPath = std::make_shared<std::wstring>(L"\\??\\");
    for (const char c : path) ntPath->push_back(static_cast<unsigned char>(c));  // the sandbox's paths are ASCII
    ReadSide r;
    r.side.call = [query, ntPath, expected, last = r.last] {
        const auto bytes = static_cast<USHORT>(ntPath->size() * sizeof(wchar_t));
        UNICODE_STRING name{bytes, bytes, ntPath->data()};
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
        FILE_NETWORK_OPEN_INFORMATION data{};
        last->assign(query != nullptr && NT_SUCCESS(query(&attributes, &data)) ? expected : "no stamp");
    };
    return r;
}

// Both sides of a read row on the same file, which the measured side opens
// `opens` times a call.
void SetSides(Row* row, const std::string& path, int opens, std::size_t fileBytes, const ReadSide& measured,
              const ReadSide& base) {
    row->measuredOpens = opens;
    row->openedFile = path;
    row->measured = measured.side;
    row->base = base.side;
    row->measuredOutcome = measured.outcome();
    row->baseOutcome = base.outcome();
    row->fileBytes = fileBytes;
}

// Both sides read the same generated file, written once and left to settle,
// and the measured side from the cache.
void SetReadSides(Row* row, const zktest::IniSandbox& ini, const std::string& file,
                  const GeneratedIni& content, const ReadSide& measured, const ReadSide& base) {
    row->setup = [&ini, file, bytes = content.bytes] {
        if (ini.Read(file) != bytes) ini.Write(file, bytes);
    };
    row->settled = true;
    SetSides(row, ini.PathOf(file), 0, content.bytes.size(), measured, base);
}

void AddCachedReadRows(const Context& c, std::vector<Row>* rows) {
    const zktest::IniSandbox& ini = c.ini;
    for (const std::size_t size : kSizes) {
        const std::string file = "read-" + Stem(size) + ".ini";
        const GeneratedIni content = MakeIniOfSize(size);
        const std::string path = ini.PathOf(file);
        Row row;
        row.group = "Support library reads served from the cache, against the stamp they cannot avoid";
        row.series = "SMReadINIPathFileValue text, cached, key near end";
        row.name = row.series + ", " + SizeLabel(size);
        row.baseline = "NtQueryFullAttributesFile";
        SetReadSides(&row, ini, file, content, SupportRead(ReadKind::Text, path, content.lastSection, kTextKey),
                     StampQuery(path, content.textValue));
        row.target = kCachedReadTarget;
        rows->push_back(std::move(row));
    }
}

// A file written within the freshness window is read afresh on every call.
// The measurement takes longer than the window, so the file is written again,
// in place, whenever it is about to leave it, outside the clock and before
// either side's call alike.
std::function<void()> KeepWritten(const zktest::IniSandbox& ini, std::string file, std::string bytes) {
    auto written = std::make_shared<ULONGLONG>(0);
    return [&ini, file, bytes, written] {
        const ULONGLONG now = GetTickCount64();
        if (now - *written < kRewriteEveryMs) return;
        ini.Write(file, bytes);
        *written = now;
    };
}

void AddFreshReadRows(const Context& c, std::vector<Row>* rows) {
    const zktest::IniSandbox& ini = c.ini;
    for (const std::size_t size : kSizes) {
        const std::string file = "fresh-" + Stem(size) + ".ini";
        const GeneratedIni content = MakeIniOfSize(size);
        const std::string path = ini.PathOf(file);
        const std::function<void()> keep = KeepWritten(ini, file, content.bytes);
        ReadSide measured = SupportRead(ReadKind::Text, path, content.lastSection, kTextKey);
        ReadSide base = BareRead(path, content.textValue);
        measured.side.prepare = keep;
        base.side.prepare = keep;
        Row row;
        row.group = "Support library reads afresh (the file rewritten in place in the last 2 s), against their file I/O";
        row.series = "SMReadINIPathFileValue text, afresh, key near end";
        row.name = row.series + ", " + SizeLabel(size);
        row.baseline = "open+size+read+close";
        row.setup = [&ini, file, bytes = content.bytes] { ini.Write(file, bytes); };
        // The file is created before the wait and then rewritten in place:
        // its folder settles, as an agent's folder does.
        row.settled = true;
        SetSides(&row, path, 1, content.bytes.size(), measured, base);
        row.target = size >= kLargeFile ? kLargeFreshReadTarget : kFreshReadTarget;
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

bool DurableReplace(const std::wstring& target, const std::wstring& temp, const std::string& bytes) {
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    ok = FlushFileBuffers(file) && ok;
    CloseHandle(file);
    return ok && MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

void AddWriteRows(const Context& c, std::vector<Row>* rows) {
    const zktest::IniSandbox& ini = c.ini;
    std::vector<Row> overHeldFloor, byPath, folderFlushCost, heldFolderCost, bare, informative;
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
        // so that the floors write exactly what the library writes.
        auto images = std::make_shared<std::string[]>(2);
        auto floorStatus = std::make_shared<int32_t>(0);
        Side durable{{}, [target = Wide(supportPath), temp = Wide(supportPath + ".floor"), supportTurn, images,
                          floorStatus] {
                         const bool ok = DurableReplace(target, temp, images[supportTurn->next]);
                         *floorStatus = ok ? 0 : -1;
                         supportTurn->next ^= 1;
                     }};
        auto floorOutcome = [floorStatus] { return "status " + std::to_string(*floorStatus); };

        // The read and replace in a held folder, with the folder's flush
        // after the rename or without it.
        const std::string heldTemporary = "write-" + stem + ".held";
        auto heldSide = [&](HeldFolderFloor::Rename rename, std::function<std::string()>* outcome) {
            auto held = std::make_shared<HeldFolderFloor>(ini.folder(), supportFile, heldTemporary, rename);
            auto heldStatus = std::make_shared<int32_t>(0);
            *outcome = [heldStatus] { return "status " + std::to_string(*heldStatus); };
            return Side{{}, [held, supportTurn, images, heldStatus] {
                            *heldStatus = held->ReadAndReplace(images[supportTurn->next]) ? 0 : -1;
                            supportTurn->next ^= 1;
                        }};
        };
        std::function<std::string()> durableHeldOutcome, lazyHeldOutcome;
        const Side durableHeld = heldSide(HeldFolderFloor::Rename::Durable, &durableHeldOutcome);
        const Side lazyHeld = heldSide(HeldFolderFloor::Rename::Lazy, &lazyHeldOutcome);

        // The target: what a sound write cannot avoid, the read and durable
        // replace made in the folder it holds, the rename made durable by the
        // folder's flush. The library adds the lock file, the kept security
        // descriptor and the renamed file's own flush.
        Row row;
        row.group = "Support library writes against the read and durable replace in a held folder, folder flushed";
        row.series = "SMWriteINIPathFileValue text vs held read+replace+folder flush";
        row.name = "SMWriteINIPathFileValue text, key near end, " + label;
        row.baseline = "held: read, temp, flush, rename, flush folder";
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
        row.base = durableHeld;
        row.measuredOutcome = supportOutcome;
        row.baseOutcome = durableHeldOutcome;
        // No state comparison: the two sides write alternate values, and the
        // floors' bytes are the library's own by construction.
        row.target = kWriteTarget;
        row.fileBytes = content.bytes.size();
        overHeldFloor.push_back(row);

        // For information, the floor by path: a read afresh plus the
        // durable replace by path (MoveFileExW), which no flush of the folder
        // makes durable.
        Row edit = row;
        edit.group = "Support library writes, for information, against a read afresh plus the durable replace by path";
        edit.series = "SMWriteINIPathFileValue text vs read+replace";
        edit.baseline = "read, temp file, flush, rename";
        ReadSide read = BareRead(supportPath, "read");
        edit.base = Side{{}, [read, durable] {
                             read.side.call();
                             durable.call();
                         }};
        edit.baseOutcome = floorOutcome;
        edit.target = 0;
        byPath.push_back(edit);

        // For information, what the folder's flush costs: the held floor
        // with it against the same without it.
        Row flushCost = row;
        flushCost.group = "Support library writes, for information: what the folder's flush costs, the held read and replace with it against the same without";
        flushCost.series = "held read+replace+folder flush vs held read+replace";
        flushCost.name = "held: read, temp, flush, rename, flush folder, " + label;
        flushCost.baseline = "held: read, temp, flush, rename";
        flushCost.measured = durableHeld;
        flushCost.measuredOutcome = durableHeldOutcome;
        flushCost.base = lazyHeld;
        flushCost.baseOutcome = lazyHeldOutcome;
        flushCost.target = 0;
        folderFlushCost.push_back(std::move(flushCost));

        // For information, what holding the folder costs: the read and
        // replace in a held folder against the same by path, neither with
        // the folder's flush.
        Row folderCost = edit;
        folderCost.group = "Support library writes, for information: what holding the folder costs, the read and replace in a held folder against the same by path";
        folderCost.series = "held read+replace vs read+replace";
        folderCost.name = "read, temp file, flush, rename in the held folder, " + label;
        folderCost.measured = lazyHeld;
        folderCost.measuredOutcome = lazyHeldOutcome;
        heldFolderCost.push_back(std::move(folderCost));

        // For information, the bare durable replace by path, without the read.
        Row replaceOnly = row;
        replaceOnly.group = "Support library writes, for information, against a bare durable replace of the same bytes";
        replaceOnly.series = "SMWriteINIPathFileValue text, key near end";
        replaceOnly.baseline = "temp file, flush, rename";
        replaceOnly.base = durable;
        replaceOnly.baseOutcome = floorOutcome;
        replaceOnly.target = 0;
        bare.push_back(std::move(replaceOnly));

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
    }
    for (std::vector<Row>* group : {&overHeldFloor, &byPath, &folderFlushCost, &heldFolderCost, &bare, &informative})
        for (Row& row : *group) rows->push_back(std::move(row));
}

}  // namespace

std::vector<Row> SupportRows(const Context& context) {
    std::vector<Row> rows;
    AddReadRows(context, &rows);
    AddCachedReadRows(context, &rows);
    AddFreshReadRows(context, &rows);
    AddWriteRows(context, &rows);
    return rows;
}

}  // namespace zkbench
