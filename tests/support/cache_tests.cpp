// Reads are served from the process's cache only while the file is the
// version that was read: every change below must show in the very next
// read. Whether a read went to the disk is seen by counting zksupt64.dll's
// calls of CreateFileW through its import table.
//
// A file written or changed within 2 seconds of being read is never cached,
// so that a write in the same timestamp tick as the read cannot hide. So
// that the files here need not age, zksupt64.dll's clock runs an hour ahead
// (its GetSystemTimeAsFileTime, through its import table) unless a test
// says otherwise.
//
// What the validation cannot see, on Windows only: a same-size rewrite that
// also sets the last-write and the change time back to the cached ones.
// Under Wine the change time is the Unix ctime, which no call sets back.
#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"
#include "file_times.h"
#include "iat_patch.h"
#include "library_clock.h"
#include "open_counter.h"
#include "support_fixture.h"
#include "unix_view.h"
#include "zksupt.h"

namespace {

// Answers with what it first answered for each file, whatever changed since.
using QueryAttributesFn = NTSTATUS(NTAPI*)(POBJECT_ATTRIBUTES, PFILE_NETWORK_OPEN_INFORMATION);
QueryAttributesFn g_realQuery = nullptr;
std::map<std::wstring, FILE_NETWORK_OPEN_INFORMATION> g_frozen;

NTSTATUS NTAPI FrozenAttributes(POBJECT_ATTRIBUTES attributes, PFILE_NETWORK_OPEN_INFORMATION information) {
    const NTSTATUS status = g_realQuery(attributes, information);
    if (!NT_SUCCESS(status)) return status;
    const UNICODE_STRING& name = *attributes->ObjectName;
    const auto first = g_frozen.emplace(std::wstring(name.Buffer, name.Length / sizeof(wchar_t)), *information);
    *information = first.first->second;
    return status;
}

// Overwrites the start of the file in place, keeping its size.
void OverwriteInPlace(const std::string& path, const std::string& text) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    CloseHandle(file);
}

int RunWriter(const std::vector<std::string>& arguments) {
    return static_cast<int>(zktest::RunToEnd(zktest::BesideThisProgram(L"support_writer.exe"), arguments).exitCode);
}

const std::string kOne = "[s]\r\nk=one\r\n";
const std::string kTwo = "[s]\r\nk=two\r\n";

class Cache : public zktest::SupportTest {
protected:
    // The file with content, dated an hour back, read once so that it is
    // cached.
    void PutCached(const std::string& content, const char* file = kFile) {
        Put(content, file);
        ASSERT_TRUE(zktest::DateBack(Path(file))) << GetLastError();
        ASSERT_EQ(ReadText("s", "k", 256, kQuotes, file).status, SM_STATUS_OK);
    }

    // Opens of the file the library made during f.
    int OpensDuring(const std::function<void()>& f, const char* file = kFile) {
        return opens_.OpensOfDuring(Path(file), f);
    }

    zktest::OpenCounter opens_;
    zktest::LibraryClockAhead clock_{GetModuleHandleA("zksupt64.dll"), zktest::kDateBackSeconds};
};

TEST_F(Cache, FileOlderThanTwoSecondsIsServedFromCacheAndAFreshOneIsNot) {
    clock_.RunAhead(0);
    Put(kOne);
    // Written just now: every read goes to the disk.
    EXPECT_EQ(OpensDuring([&] { EXPECT_EQ(ReadText("s", "k").text, "one"); }), 1);
    EXPECT_EQ(OpensDuring([&] { EXPECT_EQ(ReadText("s", "k").text, "one"); }), 1);
    // Dated back, but changed just now (setting a time is a change too).
    ASSERT_TRUE(zktest::DateBack(Path()));
    EXPECT_EQ(OpensDuring([&] { EXPECT_EQ(ReadText("s", "k").text, "one"); }), 1);
    EXPECT_EQ(OpensDuring([&] { EXPECT_EQ(ReadText("s", "k").text, "one"); }), 1);

    // Later, as the clock runs.
    clock_.RunAhead(3);
    EXPECT_EQ(OpensDuring([&] { EXPECT_EQ(ReadText("s", "k").text, "one"); }), 1);
    const SMEnumEntry table[] = {{"two", 2}, {"one", 1}};
    const std::string path = Path();
    EXPECT_EQ(OpensDuring([&] {
                  EXPECT_EQ(ReadText("s", "k").text, "one");
                  EXPECT_EQ(ReadBool("s", "k").status, SM_STATUS_NOT_A_NUMBER);
                  EXPECT_EQ(ReadText("s", "absent").status, SM_STATUS_NOT_FOUND);
                  EXPECT_EQ(ReadText("absent", "k").status, SM_STATUS_NOT_FOUND);
                  EXPECT_EQ(SMReadINIEnums32Value("s", "k", table, 2, 0, path.c_str(), kQuotes), 1u);
              }),
              0);
}

TEST_F(Cache, EveryChangeShowsInTheNextRead) {
    const std::string path = Path();
    const std::string other = Path("replacement.ini");
    const struct Case {
        const char* what;
        std::function<void()> change;
        int32_t status;
        const char* text;
    } cases[] = {
        {"same size, rewritten in place by another process",
         [&] { EXPECT_EQ(RunWriter({"--overwrite", path, kTwo}), 0); },
         SM_STATUS_OK, "two"},
        {"same size, WriteFile in place", [&] { OverwriteInPlace(path, kTwo); }, SM_STATUS_OK, "two"},
        {"same size, replaced by rename",
         [&] {
             Put(kTwo, "replacement.ini");
             EXPECT_TRUE(MoveFileExA(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
         },
         SM_STATUS_OK, "two"},
        {"same size, replaced by rename of a file dated back",
         [&] {
             Put(kTwo, "replacement.ini");
             EXPECT_TRUE(zktest::DateBack(other, 7200));
             EXPECT_TRUE(MoveFileExA(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
         },
         SM_STATUS_OK, "two"},
        {"same size, rewritten, then its time set back",
         [&] {
             OverwriteInPlace(path, kTwo);
             EXPECT_TRUE(zktest::DateBack(path, 7200));
         },
         SM_STATUS_OK, "two"},
        {"same size, rewritten in place, then its times set back to the cached ones",
         [&] {
             const std::optional<zktest::FileTimes> cached = zktest::TimesOf(path);
             ASSERT_TRUE(cached);
             OverwriteInPlace(path, kTwo);
             EXPECT_TRUE(zktest::SetTimes(path, *cached));
         },
         SM_STATUS_OK, "two"},
        {"its time set back alone", [&] { EXPECT_TRUE(zktest::DateBack(path, 7200)); }, SM_STATUS_OK, "one"},
        {"grown", [&] { Put("[s]\r\nk=three\r\n"); }, SM_STATUS_OK, "three"},
        {"deleted", [&] { EXPECT_TRUE(DeleteFileA(path.c_str())); }, SM_STATUS_NO_FILE, zktest::kTextSentinel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutCached(kOne);
        ASSERT_EQ(OpensDuring([&] { EXPECT_EQ(ReadText("s", "k").text, "one"); }), 0) << "not cached to begin with";
        c.change();
        const zktest::TextRead r = ReadText("s", "k");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.text, c.text);
    }
}

// The one change the check cannot see, on Windows: a same-size rewrite that
// also sets the last-write and the change time back (SetFileInformationByHandle
// with FileBasicInfo). Under Wine the change time cannot be set back, so the
// file's attributes are frozen here as Windows would report them then.
TEST_F(Cache, ARewriteThatHidesItsTimesIsServedFromCacheButNeverWrittenFrom) {
    PutCached(kOne);
    {
        zktest::ImportPatch frozen(GetModuleHandleA("zksupt64.dll"), zktest::kNtdllDll, "NtQueryFullAttributesFile",
                                   &FrozenAttributes);
        g_realQuery = frozen.original<QueryAttributesFn>();
        ASSERT_EQ(ReadText("s", "k").text, "one");
        OverwriteInPlace(Path(), kTwo);
        EXPECT_EQ(OpensDuring([&] { EXPECT_EQ(ReadText("s", "k").text, "one"); }), 0) << "the documented limit";
        // A write starts from the bytes on disk all the same.
        ASSERT_EQ(WriteText("s", "added", "x"), SM_STATUS_OK);
        EXPECT_EQ(Bytes(), "[s]\r\nk=two\r\nadded=x\r\n");
    }
    g_frozen.clear();
    EXPECT_EQ(OpensDuring([&] { EXPECT_EQ(ReadText("s", "k").text, "two"); }), 1);
}

using zktest::CurrentFolder;

std::string ValueAt(const char* path) {
    char buffer[64] = {};
    int32_t size = sizeof buffer;
    const int32_t status = SMReadINIPathFileValue("s", "k", SM_INI_TYPE_TEXT, buffer, &size, nullptr, 0, path, 0);
    return status == SM_STATUS_OK ? buffer : "status " + std::to_string(status);
}

// A path that names another file once the current folder changes is worked
// out again on every read; only a fully qualified one is kept.
TEST_F(Cache, ARelativePathReadsTheFileOfTheCurrentFolder) {
    Put(kOne);  // the INI folder
    ASSERT_TRUE(CreateDirectoryA(Path("a").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(Path("b").c_str(), nullptr));
    Put(kOne, "a\\r.ini");
    Put(kTwo, "b\\r.ini");
    const std::string driveRelative = Path().substr(0, 2) + "r.ini";
    for (const std::string& spelling : {std::string("r.ini"), std::string(".\\r.ini"), driveRelative}) {
        SCOPED_TRACE(spelling);
        {
            CurrentFolder a(Path("a"));
            EXPECT_EQ(ValueAt(spelling.c_str()), "one");
            EXPECT_EQ(OpensDuring([&] { EXPECT_EQ(ValueAt(spelling.c_str()), "one"); }, "r.ini"), 0)
                << "relative paths are cached too";
        }
        CurrentFolder b(Path("b"));
        EXPECT_EQ(ValueAt(spelling.c_str()), "two");
    }
}

// Reads afresh are searched in buffers kept from one read to the next:
// however the reads of files of other sizes interleave, each sees its own
// file's bytes alone. Files with an odd number hold no [s], and are shorter
// than those before them: a buffer's bytes left over from a longer file
// would show there as a value.
TEST_F(Cache, ReadsAfreshOnManyThreadsSeeOnlyTheirOwnFile) {
    clock_.RunAhead(0);
    constexpr int kFiles = 12;
    constexpr int kReadsEach = 300;
    auto name = [](int i) { return "fresh" + std::to_string(i) + ".ini"; };
    for (int i = 0; i < kFiles; ++i) {
        std::string content(static_cast<std::size_t>(kFiles - i) * 20000, '-');
        content.front() = ';';
        content.append("\r\n").append(i % 2 == 0 ? "[s]" : "[t]").append("\r\nk=").append(std::to_string(i));
        Put(content.append("\r\n"), name(i).c_str());
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 8; ++r) {
        readers.emplace_back([&, r] {
            for (int n = 0; n < kReadsEach; ++n) {
                const int i = (n * 5 + r * 7) % kFiles;
                const zktest::TextRead got = ReadText("s", "k", 256, kQuotes, name(i).c_str());
                const bool right = i % 2 == 0 ? got.status == SM_STATUS_OK && got.text == std::to_string(i)
                                              : got.status == SM_STATUS_NOT_FOUND;
                if (!right) ++wrong;
            }
        });
    }
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(wrong, 0);
}

// Looks for the write lock the library makes: its GetFileAttributesW of
// the lock file's name, counted.
decltype(&GetFileAttributesW) g_realAttributes = nullptr;
std::atomic<int> g_lockLooks{0};

DWORD WINAPI CountingAttributes(LPCWSTR name) {
    if (name != nullptr && std::wstring_view(name).ends_with(L"\\~zk.lock")) ++g_lockLooks;
    return g_realAttributes(name);
}

// A read afresh must not open the file while a writer holds the folder's
// lock, but under Wine the look for a lock file that is not there costs
// several times the read's other calls: it is skipped while the folder is
// as it was when the lock was last seen free, and a writer taking the lock
// (a file created in the folder) changes the folder.
TEST_F(Cache, AReadAfreshLooksForTheWriteLockOnceTheFolderChanged) {
    zktest::ImportPatch attributes(GetModuleHandleA("zksupt64.dll"), zktest::kKernel32Dll, "GetFileAttributesW",
                                   &CountingAttributes);
    g_realAttributes = attributes.original<decltype(&GetFileAttributesW)>();
    auto looksDuring = [](const std::function<void()>& f) {
        g_lockLooks = 0;
        f();
        return g_lockLooks.load();
    };
    Put(kOne);
    EXPECT_EQ(looksDuring([&] { EXPECT_EQ(ReadText("s", "k").text, "one"); }), 1);
    // Rewritten in place: read afresh, in a folder as it was.
    OverwriteInPlace(Path(), kTwo);
    EXPECT_EQ(looksDuring([&] { EXPECT_EQ(ReadText("s", "k").text, "two"); }), 0);

    const std::string lock = Path("~zk.lock");
    HANDLE held = CreateFileA(lock.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
    OverwriteInPlace(Path(), kOne);
    {
        const zktest::LibraryTicksFast ticks(GetModuleHandleA("zksupt64.dll"));
        EXPECT_GE(looksDuring([&] { EXPECT_EQ(ReadText("s", "k").text, "one"); }), 1) << "the held lock went unseen";
    }
    CloseHandle(held);
}

TEST_F(Cache, WritesDropTheFilesEntryEvenWhenTheyChangeNothing) {
    PutCached(kOne);
    ASSERT_EQ(WriteText("s", "k", "one"), SM_STATUS_OK);
    EXPECT_EQ(OpensDuring([&] { EXPECT_EQ(ReadText("s", "k").text, "one"); }), 1);
}

// What the cache compares, as a file's own handle reports it.
std::optional<std::pair<FILE_BASIC_INFO, LARGE_INTEGER>> SizeAndTimes(const std::string& path) {
    const HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    FILE_BASIC_INFO times{};
    LARGE_INTEGER size{};
    const bool known = GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times) && GetFileSizeEx(file, &size);
    CloseHandle(file);
    if (!known) return std::nullopt;
    return std::make_pair(times, size);
}

bool HaveTheSameSizeAndTimes(const std::string& a, const std::string& b) {
    const auto x = SizeAndTimes(a);
    const auto y = SizeAndTimes(b);
    return x && y && x->second.QuadPart == y->second.QuadPart &&
           x->first.CreationTime.QuadPart == y->first.CreationTime.QuadPart &&
           x->first.LastWriteTime.QuadPart == y->first.LastWriteTime.QuadPart &&
           x->first.ChangeTime.QuadPart == y->first.ChangeTime.QuadPart;
}

// a.ini and A.INI side by side, as a file system that tells case holds them
// (Wine's does, and a Windows folder with case sensitivity on), with the same
// size and times, as cp -p or tar make them within one tick of the clock:
// each reads its own bytes, and each is kept in an entry of its own.
TEST_F(Cache, TwoFilesWhoseNamesDifferOnlyInCaseReadTheirOwnBytes) {
    const std::string lower = Path("a.ini");
    const std::string upper = Path("A.INI");
    Put("[s]\r\nk=lower\r\n", "a.ini");
    // Made beside it from Unix: Windows calls under Wine take A.INI for a.ini.
    Put("[s]\r\nk=UPPER\r\n", "A.made");
    ASSERT_TRUE(zktest::RenameEntryItself(Path("A.made"), upper));
    // Setting the times moves the change time to now, in ticks of the
    // kernel's coarse clock: set until both fall in one.
    const zktest::FileTimes dated = *zktest::TimesOf(lower);
    for (int attempt = 0; attempt < 100 && !HaveTheSameSizeAndTimes(lower, upper); ++attempt) {
        ASSERT_TRUE(zktest::SetTimes(lower, dated));
        ASSERT_TRUE(zktest::SetTimes(upper, dated));
    }
    ASSERT_TRUE(HaveTheSameSizeAndTimes(lower, upper));

    EXPECT_EQ(ReadText("s", "k", 256, kQuotes, "a.ini").text, "lower");
    EXPECT_EQ(ReadText("s", "k", 256, kQuotes, "A.INI").text, "UPPER");
    EXPECT_EQ(OpensDuring([&] {
                  EXPECT_EQ(ReadText("s", "k", 256, kQuotes, "a.ini").text, "lower");
                  EXPECT_EQ(ReadText("s", "k", 256, kQuotes, "A.INI").text, "UPPER");
              }, "a.ini"),
              0) << "each from its own entry";
}

TEST_F(Cache, LeastRecentlyUsedFileGoesWhenThirtyTwoAreHeld) {
    constexpr int kFiles = 33;
    auto name = [](int i) {
        std::string n = std::to_string(i);
        n += ".ini";
        return n;
    };
    for (int i = 0; i < kFiles; ++i) PutCached(kOne, name(i).c_str());
    // 0.ini was used longest ago and went when 32.ini came.
    EXPECT_EQ(OpensDuring([&] { EXPECT_EQ(ReadText("s", "k", 256, kQuotes, name(kFiles - 1).c_str()).text, "one"); },
                          name(kFiles - 1).c_str()),
              0);
    EXPECT_EQ(OpensDuring([&] { EXPECT_EQ(ReadText("s", "k", 256, kQuotes, name(0).c_str()).text, "one"); },
                          name(0).c_str()),
              1);
}

// Threads reading more files than the cache holds, while another thread
// writes other keys of them: entries are stored, served, evicted and
// dropped concurrently, and every read sees its file's own value.
TEST_F(Cache, ThreadsShareTheCacheAndAlwaysReadTheirFilesValue) {
    constexpr int kFiles = 40;
    constexpr int kReaders = 8;
    constexpr int kReadsEach = 1500;
    constexpr int kWrites = 60;
    auto name = [](int i) {
        std::string n = std::to_string(i);
        n += ".ini";
        return n;
    };
    for (int i = 0; i < kFiles; ++i) {
        std::string content = "[s]\r\nk=";
        content += std::to_string(i);
        content += "\r\n";
        PutCached(content, name(i).c_str());
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&, r] {
            for (int n = 0; n < kReadsEach; ++n) {
                const int i = (n * 7 + r * 13) % kFiles;
                const zktest::TextRead got = ReadText("s", "k", 256, kQuotes, name(i).c_str());
                if (got.status != SM_STATUS_OK || got.text != std::to_string(i)) ++wrong;
            }
        });
    }
    for (int n = 0; n < kWrites; ++n) {
        const int i = (n * 11) % kFiles;
        EXPECT_EQ(WriteText("s", "w", std::to_string(n).c_str(), kQuotes, name(i).c_str()), SM_STATUS_OK);
        EXPECT_TRUE(zktest::DateBack(Path(name(i).c_str())));
    }
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
