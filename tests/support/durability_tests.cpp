// A write either lands whole or changes nothing: failures of the platform
// calls are injected through zksupt64.dll's import table, and each one must
// leave the file as it was and no temporary file behind.
#include <windows.h>
#include <sddl.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "child_process.h"
#include "iat_patch.h"
#include "library_clock.h"
#include "native_file_calls.h"
#include "reported_file_system.h"
#include "stale_search.h"
#include "support_fixture.h"
#include "zksupt.h"

namespace {

using zktest::Show;

// The write path opens, creates and renames within its folder through the
// native calls.
const std::string kOriginal = "; settings\r\n[s]\r\nk=old\r\nother=kept\r\n";

HMODULE SupportDll() { return GetModuleHandleA("zksupt64.dll"); }

// What the replacements below do and saw. Tests run one at a time in a
// process, so plain globals are enough.
std::atomic<int> g_calls{0};
std::atomic<int> g_failuresLeft{0};
DWORD g_error = ERROR_SUCCESS;
BOOL g_replaceIfExists = FALSE;
std::vector<std::string> g_order;
using zktest::NtCreateFileFn;
using zktest::NtSetInformationFileFn;
HANDLE g_renamed = nullptr;  // the file the last rename renamed
NtSetInformationFileFn g_realSetInfo = nullptr;
NtCreateFileFn g_realNtCreate = nullptr;
decltype(&CreateFileW) g_realCreate = nullptr;
decltype(&FlushFileBuffers) g_realFlush = nullptr;
decltype(&WriteFile) g_realWrite = nullptr;
decltype(&CreateDirectoryW) g_realCreateDirectory = nullptr;

void ResetInjection(int failures, DWORD error) {
    g_calls = 0;
    g_failuresLeft = failures;
    g_error = error;
    g_replaceIfExists = FALSE;
    g_renamed = nullptr;
    g_order.clear();
}

// Fails the first g_failuresLeft calls with g_error, then forwards.
bool ShouldFail() {
    ++g_calls;
    if (g_failuresLeft <= 0) return false;
    --g_failuresLeft;
    SetLastError(g_error);
    return true;
}

// The native status that the library turns into g_error.
NTSTATUS InjectedStatus() {
    switch (g_error) {
    case ERROR_ACCESS_DENIED: return static_cast<NTSTATUS>(0xC0000022L);
    case ERROR_SHARING_VIOLATION: return static_cast<NTSTATUS>(0xC0000043L);
    case ERROR_DISK_FULL: return static_cast<NTSTATUS>(0xC000007FL);
    default: return static_cast<NTSTATUS>(0xC0000001L);
    }
}

// The library renames its temporary file through the file's handle; the
// same function also deletes files, and those calls pass straight on.
bool IsRename(FILE_INFORMATION_CLASS kind) { return kind == FileRenameInformation; }

NTSTATUS NTAPI FailingRename(HANDLE file, PIO_STATUS_BLOCK io, PVOID info, ULONG size, FILE_INFORMATION_CLASS kind) {
    if (!IsRename(kind)) return g_realSetInfo(file, io, info, size, kind);
    g_replaceIfExists = static_cast<const FILE_RENAME_INFORMATION*>(info)->ReplaceIfExists;
    g_renamed = file;
    g_order.push_back("rename");
    return ShouldFail() ? InjectedStatus() : g_realSetInfo(file, io, info, size, kind);
}

// The name of an entry the library opens within its folder.
std::wstring_view NameOf(const OBJECT_ATTRIBUTES* attributes) {
    return {attributes->ObjectName->Buffer, attributes->ObjectName->Length / sizeof(wchar_t)};
}

BOOL WINAPI FailingWrite(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    g_order.push_back("write");
    return ShouldFail() ? FALSE : g_realWrite(file, data, size, written, overlapped);
}

// Reports success with nothing written, as a device may, leaving behind the
// error the test chose as if an earlier call had set it.
BOOL WINAPI WritesNothing(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    if (!ShouldFail()) return g_realWrite(file, data, size, written, overlapped);
    *written = 0;
    return TRUE;
}

bool IsFolderHandle(HANDLE h) {
    FILE_BASIC_INFO info{};
    return GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info) &&
           (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

BOOL WINAPI FailingFlush(HANDLE file) {
    g_order.push_back(IsFolderHandle(file) ? "folder flush" : file == g_renamed ? "renamed file flush" : "flush");
    return ShouldFail() ? FALSE : g_realFlush(file);
}

// Fails every flush of a folder with g_folderError, and the flushes of files
// after the first g_fileFlushesPassed with g_fileError (ERROR_SUCCESS: none
// fails); counts the flushes of files.
DWORD g_folderError = ERROR_SUCCESS;
DWORD g_fileError = ERROR_SUCCESS;
int g_fileFlushesPassed = 0;
std::atomic<int> g_fileFlushes{0};
BOOL WINAPI FailingFlushByKind(HANDLE h) {
    const bool folder = IsFolderHandle(h);
    if (!folder && ++g_fileFlushes <= g_fileFlushesPassed) return g_realFlush(h);
    const DWORD error = folder ? g_folderError : g_fileError;
    if (error == ERROR_SUCCESS) return g_realFlush(h);
    SetLastError(error);
    return FALSE;
}

// Refuses to create files (the lock, the temporary file) but lets existing
// ones open: a folder closed to writing.
NTSTATUS NTAPI ClosedFolderCreate(PHANDLE h, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PIO_STATUS_BLOCK io,
                                  PLARGE_INTEGER allocation, ULONG fileAttributes, ULONG share, ULONG disposition,
                                  ULONG options, PVOID ea, ULONG eaLength) {
    if (disposition != FILE_OPEN && ShouldFail()) return InjectedStatus();
    return g_realNtCreate(h, access, attributes, io, allocation, fileAttributes, share, disposition, options, ea,
                          eaLength);
}

BOOL WINAPI ClosedFolderCreateDirectory(LPCWSTR name, LPSECURITY_ATTRIBUTES sa) {
    return ShouldFail() ? FALSE : g_realCreateDirectory(name, sa);
}

// Refuses to create the temporary file alone.
NTSTATUS NTAPI TemporaryRefusedCreate(PHANDLE h, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                      PIO_STATUS_BLOCK io, PLARGE_INTEGER allocation, ULONG fileAttributes, ULONG share,
                                      ULONG disposition, ULONG options, PVOID ea, ULONG eaLength) {
    if (NameOf(attributes).ends_with(L".tmp") && ShouldFail()) return InjectedStatus();
    return g_realNtCreate(h, access, attributes, io, allocation, fileAttributes, share, disposition, options, ea,
                          eaLength);
}

// The handles a writer opened and has not closed: the system closes them
// when the writer's process dies.
std::mutex g_openMutex;
std::set<HANDLE> g_open;
decltype(&CloseHandle) g_realClose = nullptr;

NTSTATUS NTAPI TrackedCreate(PHANDLE h, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PIO_STATUS_BLOCK io,
                             PLARGE_INTEGER allocation, ULONG fileAttributes, ULONG share, ULONG disposition,
                             ULONG options, PVOID ea, ULONG eaLength) {
    const NTSTATUS status = g_realNtCreate(h, access, attributes, io, allocation, fileAttributes, share, disposition,
                                           options, ea, eaLength);
    std::lock_guard lock(g_openMutex);
    if (NT_SUCCESS(status)) g_open.insert(*h);
    return status;
}

BOOL WINAPI TrackedClose(HANDLE h) {
    {
        std::lock_guard lock(g_openMutex);
        g_open.erase(h);
    }
    return g_realClose(h);
}

// Ends the writing thread in the middle of its write, as if its process
// were killed: its temporary file stays, and its lock until the test
// closes what the thread left open.
NTSTATUS NTAPI DieBeforeRename(HANDLE file, PIO_STATUS_BLOCK io, PVOID info, ULONG size, FILE_INFORMATION_CLASS kind) {
    if (IsRename(kind)) ExitThread(0);
    return g_realSetInfo(file, io, info, size, kind);
}

// Records in g_order the writes, flushes and renames the library makes
// while it lives (none fails unless a test asks for failures).
class StepOrder {
public:
    StepOrder()
        : write_(SupportDll(), zktest::kKernel32Dll, "WriteFile", &FailingWrite),
          flush_(SupportDll(), zktest::kKernel32Dll, "FlushFileBuffers", &FailingFlush),
          rename_(SupportDll(), zktest::kNtdllDll, "NtSetInformationFile", &FailingRename) {
        g_realWrite = write_.original<decltype(&WriteFile)>();
        g_realFlush = flush_.original<decltype(&FlushFileBuffers)>();
        g_realSetInfo = rename_.original<NtSetInformationFileFn>();
    }

private:
    zktest::ImportPatch write_;
    zktest::ImportPatch flush_;
    zktest::ImportPatch rename_;
};

class Durability : public zktest::SupportTest {
protected:
    void SetUp() override {
        ASSERT_NE(SupportDll(), nullptr);
        Put(kOriginal);
    }
    // The file as it was and nothing beside it.
    void ExpectUntouched() const {
        EXPECT_EQ(Bytes(), kOriginal);
        EXPECT_EQ(Listing(), "t.ini\n");
    }
};

TEST_F(Durability, EachFailingStepLeavesTheFileAndNoTemporaryFile) {
    struct Case {
        const char* what;
        const char* dll;
        const char* function;
        void* replacement;
        void** real;
        int failures;
        DWORD error;
        int32_t status;
    } cases[] = {
        {"write fails", zktest::kKernel32Dll, "WriteFile", reinterpret_cast<void*>(&FailingWrite), reinterpret_cast<void**>(&g_realWrite),
         1, ERROR_DISK_FULL, SM_STATUS_IO_ERROR},
        // An earlier call's access denied must not read as a refusal.
        {"write succeeds with nothing written", zktest::kKernel32Dll, "WriteFile", reinterpret_cast<void*>(&WritesNothing),
         reinterpret_cast<void**>(&g_realWrite), 1, ERROR_ACCESS_DENIED, SM_STATUS_IO_ERROR},
        {"flush fails", zktest::kKernel32Dll, "FlushFileBuffers", reinterpret_cast<void*>(&FailingFlush),
         reinterpret_cast<void**>(&g_realFlush), 1, ERROR_IO_DEVICE, SM_STATUS_IO_ERROR},
        {"rename fails", zktest::kNtdllDll, "NtSetInformationFile", reinterpret_cast<void*>(&FailingRename),
         reinterpret_cast<void**>(&g_realSetInfo), 1, ERROR_DISK_FULL, SM_STATUS_IO_ERROR},
        {"rename shared throughout", zktest::kNtdllDll, "NtSetInformationFile", reinterpret_cast<void*>(&FailingRename),
         reinterpret_cast<void**>(&g_realSetInfo), 1000, ERROR_SHARING_VIOLATION, SM_STATUS_LOCK_TIMEOUT},
        {"temporary file cannot be created", zktest::kNtdllDll, "NtCreateFile", reinterpret_cast<void*>(&TemporaryRefusedCreate),
         reinterpret_cast<void**>(&g_realNtCreate), 1000, ERROR_ACCESS_DENIED, SM_STATUS_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zktest::ImportPatch patch(SupportDll(), c.dll, c.function, c.replacement);
        *c.real = patch.original<void*>();
        // Changing a value, adding a key and removing one: each fails whole.
        // A lasting conflict costs the whole back-off: one operation is enough.
        const bool lasting = c.error == ERROR_SHARING_VIOLATION;
        for (const char* operation : {"change", "add", "remove"}) {
            if (lasting && std::string(operation) != "change") continue;
            SCOPED_TRACE(operation);
            ResetInjection(c.failures, c.error);
            const std::string op = operation;
            const int32_t status = op == "change" ? WriteText("s", "k", "new")
                                   : op == "add"  ? WriteText("s", "added", "new")
                                                  : Remove("s", "other");
            EXPECT_EQ(status, c.status);
            ExpectUntouched();
            // A lasting conflict is retried a bounded number of times; any
            // other failure is not retried.
            if (c.failures == 1) {
                EXPECT_EQ(g_calls, 1);
            }
        }
    }
    EXPECT_EQ(WriteText("s", "k", "new"), SM_STATUS_OK);
}

TEST_F(Durability, RenameIsRetriedBrieflyOnConflicts) {
    zktest::ImportPatch patch(SupportDll(), zktest::kNtdllDll, "NtSetInformationFile", &FailingRename);
    g_realSetInfo = patch.original<NtSetInformationFileFn>();
    for (const DWORD error : {DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_SHARING_VIOLATION}}) {
        SCOPED_TRACE(error);
        ResetInjection(3, error);
        EXPECT_EQ(WriteText("s", "k", error == ERROR_ACCESS_DENIED ? "a" : "b"), SM_STATUS_OK);
        EXPECT_EQ(g_calls, 4);
        EXPECT_EQ(Listing(), "t.ini\n");
    }
    // Other processes that keep the file open for good: the wait ran out.
    ResetInjection(100000, ERROR_ACCESS_DENIED);
    EXPECT_EQ(WriteText("s", "k", "c"), SM_STATUS_LOCK_TIMEOUT);
    EXPECT_GT(g_calls, 4);
    EXPECT_LT(g_calls, 100) << "the back-off is bounded";
    EXPECT_EQ(Show(*Bytes()), Show("; settings\r\n[s]\r\nk=b\r\nother=kept\r\n"));
}

TEST_F(Durability, TemporaryFileIsWrittenFlushedThenRenamedOverTheFile) {
    const StepOrder steps;
    ResetInjection(0, ERROR_SUCCESS);
    ASSERT_EQ(WriteText("s", "k", "new"), SM_STATUS_OK);
    // The file's parts may go in several writes, all before the flush.
    g_order.erase(std::unique(g_order.begin(), g_order.end()), g_order.end());
    // After the rename, the folder's flush makes the new name durable.
    EXPECT_EQ(g_order, (std::vector<std::string>{"write", "flush", "rename", "folder flush"}));
    EXPECT_TRUE(g_replaceIfExists);
    // ReplaceFileW has a moment without the file under Wine: never used.
    EXPECT_TRUE(zktest::FindImportSlots(SupportDll(), zktest::kKernel32Dll, "ReplaceFileW").empty());
    EXPECT_TRUE(zktest::FindImportSlots(SupportDll(), zktest::kKernel32Dll, "ReplaceFileA").empty());
}

// On the FAT family a folder's flush succeeds and writes nothing, and a
// file's flush writes its entry and the folders above: there the renamed
// file is flushed after the rename, in place of the folder. Where the file
// system does not say what it is, both are. Each folder's file system is
// asked once in a process.
TEST_F(Durability, OnTheFatFamilyTheRenamedFileIsFlushedAfterTheRename) {
    const std::vector<std::string> folderFlushed{"write", "flush", "rename", "folder flush"};
    const std::vector<std::string> fileFlushed{"write", "flush", "rename", "renamed file flush"};
    const std::vector<std::string> bothFlushed{"write", "flush", "rename", "folder flush", "renamed file flush"};
    const struct {
        const wchar_t* fileSystem;
        const std::vector<std::string>& order;
    } cases[] = {
        {L"NTFS", folderFlushed}, {L"FAT32", fileFlushed}, {L"FAT", fileFlushed}, {L"exFAT", fileFlushed},
        {L"ReFS", folderFlushed}, {nullptr, bothFlushed},
    };
    zktest::ReportedFileSystem volume(L"NTFS");
    const StepOrder steps;
    int n = 0;
    for (const auto& c : cases) {
        const std::wstring shown = c.fileSystem == nullptr ? L"(no answer)" : c.fileSystem;
        SCOPED_TRACE(std::string(shown.begin(), shown.end()));
        volume.Report(c.fileSystem);
        // A folder of its own, made here, so that no answer is kept for it
        // yet and the write creates no folder.
        const std::string folder = ini_.root() + "\\volume" + std::to_string(++n);
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
        const std::string path = folder + "\\t.ini";
        for (const char* value : {"first", "second"}) {
            SCOPED_TRACE(value);
            ResetInjection(0, ERROR_SUCCESS);
            volume.ResetCounts();
            ASSERT_EQ(WriteTextAt(path, "s", "k", value), SM_STATUS_OK);
            g_order.erase(std::unique(g_order.begin(), g_order.end()), g_order.end());
            EXPECT_EQ(g_order, c.order);
            // Asked of the folder once; an answer the file system did not
            // give is asked for again.
            const bool first = std::string(value) == "first";
            EXPECT_EQ(volume.folderQuestions(), first || c.fileSystem == nullptr ? 1 : 0);
            EXPECT_EQ(volume.otherQuestions(), 0);
            EXPECT_EQ(ReadTextAt(path, "s", "k").text, value);
        }
    }
}

// A folder flush that the file system refuses (a share's "incorrect
// function") is made up for by the renamed file's own flush, and the write
// succeeds; a flush the medium fails after the rename is a failure, though
// the file already holds the new value. A folder the write creates is
// flushed in its parent before anything is written into it.
TEST_F(Durability, FlushesAfterTheRenameTellRefusalsFromFailures) {
    struct Case {
        const char* what;
        DWORD folderError;   // of every folder flush
        DWORD fileError;     // of the file flushes after the temporary file's own
        bool missingFolder;  // the write creates its folder
        int32_t status;
        int fileFlushes;  // when it succeeds
    } cases[] = {
        {"the folder is flushed", ERROR_SUCCESS, ERROR_SUCCESS, false, SM_STATUS_OK, 1},
        {"a share refuses folder flushes", ERROR_INVALID_FUNCTION, ERROR_SUCCESS, false, SM_STATUS_OK, 2},
        {"folder flushes not supported", ERROR_NOT_SUPPORTED, ERROR_SUCCESS, false, SM_STATUS_OK, 2},
        {"no flush of a folder handle taken", ERROR_ACCESS_DENIED, ERROR_SUCCESS, false, SM_STATUS_OK, 2},
        {"the device fails the folder's flush", ERROR_IO_DEVICE, ERROR_SUCCESS, false, SM_STATUS_IO_ERROR, 0},
        {"the disk is full at the folder's flush", ERROR_DISK_FULL, ERROR_SUCCESS, false, SM_STATUS_IO_ERROR, 0},
        {"refused, and the renamed file's flush fails", ERROR_INVALID_FUNCTION, ERROR_IO_DEVICE, false,
         SM_STATUS_IO_ERROR, 0},
        {"a created folder's parent refuses", ERROR_INVALID_FUNCTION, ERROR_SUCCESS, true, SM_STATUS_OK, 2},
        {"a created folder's parent fails", ERROR_IO_DEVICE, ERROR_SUCCESS, true, SM_STATUS_IO_ERROR, 0},
    };
    zktest::ImportPatch flush(SupportDll(), zktest::kKernel32Dll, "FlushFileBuffers", &FailingFlushByKind);
    g_realFlush = flush.original<decltype(&FlushFileBuffers)>();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_folderError = c.folderError;
        g_fileError = c.fileError;
        g_fileFlushesPassed = 1;
        g_fileFlushes = 0;
        std::string value = "v";
        value += std::to_string(++n);
        if (c.missingFolder) {
            const std::string folder = ini_.root() + "\\new" + value;
            const std::string path = folder + "\\t.ini";
            EXPECT_EQ(SMWriteINIPathFileValue("s", "k", SM_INI_TYPE_TEXT, value.c_str(),
                                              static_cast<int32_t>(value.size() + 1), path.c_str(), kQuotes),
                      c.status);
            EXPECT_NE(GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES) << "the folder was created";
            EXPECT_EQ(GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES, c.status == SM_STATUS_OK)
                << "written only once its folder is durable";
            continue;
        }
        EXPECT_EQ(WriteText("s", "k", value.c_str()), c.status);
        EXPECT_EQ(ReadText("s", "k").text, value) << "renamed into place either way";
        EXPECT_EQ(Listing(), "t.ini\n");
        if (c.status == SM_STATUS_OK) {
            EXPECT_EQ(g_fileFlushes, c.fileFlushes) << "the renamed file is flushed only where the folder is not";
        }
    }
}

TEST_F(Durability, LockHeldByAnotherWriterTimesOutAndWritesNothing) {
    // Another writer holds the folder's lock, as the library takes it.
    const std::string lock = ini_.PathOf("~zk.lock");
    HANDLE held = CreateFileA(lock.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
    {
        const zktest::LibraryTicksFast clock(SupportDll());
        EXPECT_EQ(WriteText("s", "k", "new"), SM_STATUS_LOCK_TIMEOUT);
        EXPECT_EQ(Remove("s", "k"), SM_STATUS_LOCK_TIMEOUT);
        // A fresh read waits for the writer a bounded time, then reads.
        EXPECT_EQ(ReadText("s", "k").text, "old");
    }
    CloseHandle(held);
    ExpectUntouched();
    EXPECT_EQ(WriteText("s", "k", "new"), SM_STATUS_OK);
}

// Pauses of the library's own waits, through its import table.
std::atomic<int> g_pauses{0};
decltype(&Sleep) g_realSleep = nullptr;
void WINAPI CountedSleep(DWORD ms) {
    ++g_pauses;
    g_realSleep(ms);
}

// A lock that outlasts one reader's wait is taken for a stuck writer: the
// reads after it, of several keys, do not wait again; writers still do.
TEST_F(Durability, HeldLockCostsAProcessOneReaderWait) {
    Put("[s]\r\na=1\r\nb=2\r\nc=3\r\n");
    const std::string lock = ini_.PathOf("~zk.lock");
    HANDLE held = CreateFileA(lock.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
    {
        const zktest::LibraryTicksFast clock(SupportDll());
        zktest::ImportPatch sleep(SupportDll(), zktest::kKernel32Dll, "Sleep", &CountedSleep);
        g_realSleep = sleep.original<decltype(&Sleep)>();
        g_pauses = 0;
        EXPECT_EQ(ReadText("s", "a").text, "1");
        EXPECT_GT(g_pauses, 0) << "the first read waits for the writer";
        g_pauses = 0;
        EXPECT_EQ(ReadText("s", "b").text, "2");
        EXPECT_EQ(ReadText("s", "c").text, "3");
        EXPECT_EQ(g_pauses, 0) << "later reads do not wait again";
        EXPECT_EQ(WriteText("s", "a", "new"), SM_STATUS_LOCK_TIMEOUT);
        EXPECT_GT(g_pauses, 0) << "a writer waits as before";
    }
    CloseHandle(held);
    EXPECT_EQ(WriteText("s", "a", "new"), SM_STATUS_OK);
}

TEST_F(Durability, KilledWritersLockAndTemporaryFileAreTakenOver) {
    {
        zktest::ImportPatch create(SupportDll(), zktest::kNtdllDll, "NtCreateFile", &TrackedCreate);
        zktest::ImportPatch close(SupportDll(), zktest::kKernel32Dll, "CloseHandle", &TrackedClose);
        zktest::ImportPatch rename(SupportDll(), zktest::kNtdllDll, "NtSetInformationFile", &DieBeforeRename);
        g_realNtCreate = create.original<NtCreateFileFn>();
        g_realClose = close.original<decltype(&CloseHandle)>();
        g_realSetInfo = rename.original<NtSetInformationFileFn>();
        std::thread writer([this] { WriteText("s", "k", "lost"); });
        writer.join();
    }
    ASSERT_EQ(g_open.size(), 2u) << "the lock file's and the temporary file's handles";
    for (const HANDLE h : g_open) CloseHandle(h);
    g_open.clear();
    EXPECT_EQ(Bytes(), kOriginal);
    const std::string left = Listing();
    EXPECT_TRUE(left.starts_with("t.ini\n~zk.") && left.ends_with(".tmp\n") &&
                std::count(left.begin(), left.end(), '\n') == 2)
        << "what a killed writer leaves: " << left;
    const zktest::StaleSearchOnEveryWrite staleSearch;
    EXPECT_EQ(WriteText("s", "k", "new"), SM_STATUS_OK);
    EXPECT_EQ(Bytes(), "; settings\r\n[s]\r\nk=new\r\nother=kept\r\n");
    EXPECT_EQ(Listing(), "t.ini\n");
}

TEST_F(Durability, MissingFoldersAreCreatedAlsoBeyondMaxPath) {
    const std::string deep = ini_.root() + "\\not\\yet\\there\\t.ini";
    const std::string longer = ini_.root() + "\\" + std::string(120, 'a') + "\\" + std::string(120, 'b') + "\\t.ini";
    ASSERT_GT(longer.size(), size_t{MAX_PATH});
    for (const std::string& path : {deep, longer}) {
        SCOPED_TRACE(path.size());
        ASSERT_EQ(SMWriteINIPathFileValue("s", "k", SM_INI_TYPE_TEXT, "v", 2, path.c_str(), kQuotes), SM_STATUS_OK);
        ASSERT_EQ(SMWriteINIPathFileValue("s", "k", SM_INI_TYPE_TEXT, "w", 2, path.c_str(), kQuotes), SM_STATUS_OK);
        char value[8] = {};
        int32_t size = sizeof value;
        EXPECT_EQ(SMReadINIPathFileValue("s", "k", SM_INI_TYPE_TEXT, value, &size, nullptr, 0, path.c_str(), kQuotes),
                  SM_STATUS_OK);
        EXPECT_STREQ(value, "w");
    }
    // The sandbox's own cleanup cannot reach past MAX_PATH: undo the long
    // branch here, through the long form of its names.
    const std::wstring wide(longer.begin(), longer.end());
    std::wstring at = L"\\\\?\\" + wide;
    EXPECT_TRUE(DeleteFileW(at.c_str()));
    for (int level = 0; level < 2; ++level) {
        at.erase(at.find_last_of(L'\\'));
        EXPECT_TRUE(RemoveDirectoryW(at.c_str())) << GetLastError();
    }
}

TEST_F(Durability, ClosedFolderOrReadOnlyFileIsRefusedAndLosesNothing) {
    {
        zktest::ImportPatch create(SupportDll(), zktest::kNtdllDll, "NtCreateFile", &ClosedFolderCreate);
        zktest::ImportPatch mkdir(SupportDll(), zktest::kKernel32Dll, "CreateDirectoryW", &ClosedFolderCreateDirectory);
        g_realNtCreate = create.original<NtCreateFileFn>();
        g_realCreateDirectory = mkdir.original<decltype(&CreateDirectoryW)>();
        ResetInjection(1000, ERROR_ACCESS_DENIED);
        EXPECT_EQ(WriteText("s", "k", "new"), SM_STATUS_ACCESS_DENIED);
        const std::string elsewhere = ini_.root() + "\\closed\\t.ini";
        EXPECT_EQ(SMWriteINIPathFileValue("s", "k", SM_INI_TYPE_TEXT, "v", 2, elsewhere.c_str(), kQuotes),
                  SM_STATUS_ACCESS_DENIED);
        EXPECT_EQ(GetFileAttributesA((ini_.root() + "\\closed").c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(ReadText("s", "k").text, "old");
    }
    ExpectUntouched();

    const std::string path = Path();
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(WriteText("s", "k", "new"), SM_STATUS_ACCESS_DENIED);
    EXPECT_EQ(Remove("s", "k"), SM_STATUS_ACCESS_DENIED);
    EXPECT_EQ(ReadText("s", "k").text, "old");
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    ExpectUntouched();
}

// The writer's first attempt that meets the holder: a read's open with a
// sharing violation, a rename refused. The holder lets go only after it, so
// that the retry is what succeeds.
HANDLE g_refused = nullptr;
HANDLE WINAPI NoticingCreate(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                             DWORD flags, HANDLE tmpl) {
    const HANDLE h = g_realCreate(name, access, share, sa, disposition, flags, tmpl);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION &&
        std::wstring_view(name).ends_with(L"t.ini")) {
        SetEvent(g_refused);
        SetLastError(ERROR_SHARING_VIOLATION);
    }
    return h;
}
NTSTATUS NTAPI NoticingRename(HANDLE file, PIO_STATUS_BLOCK io, PVOID info, ULONG size, FILE_INFORMATION_CLASS kind) {
    const NTSTATUS status = g_realSetInfo(file, io, info, size, kind);
    if (!NT_SUCCESS(status) && IsRename(kind)) SetEvent(g_refused);
    return status;
}

// A file that another process holds open without sharing, until the library
// has been refused once, or for good.
TEST_F(Durability, FileHeldByAnotherHandleIsWaitedForBriefly) {
    constexpr DWORD kNoRetryMs = 30000;
    zktest::ImportPatch create(SupportDll(), zktest::kKernel32Dll, "CreateFileW", &NoticingCreate);
    zktest::ImportPatch rename(SupportDll(), zktest::kNtdllDll, "NtSetInformationFile", &NoticingRename);
    g_realCreate = create.original<decltype(&CreateFileW)>();
    g_realSetInfo = rename.original<NtSetInformationFileFn>();
    const HANDLE refused = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(refused, nullptr);
    g_refused = refused;
    const std::wstring path = zktest::Wide(Path());
    auto holdUntilRefused = [&](DWORD share) {
        ResetEvent(refused);
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        return std::thread([h, refused] {
            EXPECT_EQ(WaitForSingleObject(refused, kNoRetryMs), WAIT_OBJECT_0) << "never refused";
            CloseHandle(h);
        });
    };
    // No sharing at all: reads wait; without delete sharing the rename waits.
    std::thread holder = holdUntilRefused(0);
    EXPECT_EQ(ReadText("s", "k").text, "old");
    holder.join();
    holder = holdUntilRefused(FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_EQ(WriteText("s", "k", "new"), SM_STATUS_OK);
    holder.join();
    EXPECT_EQ(ReadText("s", "k").text, "new");

    // Held for good: a wait that ran out, whatever sharing the holder
    // allows and whichever step of the write meets it (without read sharing
    // the read, with it the rename); a read gives up the same way.
    g_refused = nullptr;
    CloseHandle(refused);
    for (const DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
        SCOPED_TRACE(testing::Message() << "held with sharing " << share);
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(WriteText("s", "k", "held"), SM_STATUS_LOCK_TIMEOUT);
        if (share == 0) {
            const zktest::TextRead r = ReadText("s", "k");
            EXPECT_EQ(r.status, SM_STATUS_LOCK_TIMEOUT);
            EXPECT_EQ(r.text, zktest::kTextSentinel);
        }
        CloseHandle(h);
        EXPECT_EQ(ReadText("s", "k").text, "new");
        EXPECT_EQ(Listing(), "t.ini\n");
    }
}

// A folder that another handle holds without sharing writing for a moment,
// as CreateDirectoryW holds the folder it creates while another writer
// creates it too: the write's open of its folder, or of a created folder's
// parent, which ask for writing to flush it, waits and succeeds.
TEST_F(Durability, FolderHeldWithoutWriteSharingIsWaitedForBriefly) {
    constexpr DWORD kHeldMs = 50;
    struct Case {
        const char* what;
        std::string held;   // the folder held
        std::string path;   // the INI file written
    } cases[] = {
        {"the INI folder", ini_.folder(), Path()},
        {"the parent of a folder the write creates", ini_.root(), ini_.root() + "\\created\\t.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HANDLE held = CreateFileA(c.held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
        std::thread release([held] {
            Sleep(kHeldMs);
            CloseHandle(held);
        });
        EXPECT_EQ(SMWriteINIPathFileValue("s", "k", SM_INI_TYPE_TEXT, "held", 5, c.path.c_str(), kQuotes),
                  SM_STATUS_OK);
        release.join();
        char value[8] = {};
        int32_t size = sizeof value;
        EXPECT_EQ(SMReadINIPathFileValue("s", "k", SM_INI_TYPE_TEXT, value, &size, nullptr, 0, c.path.c_str(), kQuotes),
                  SM_STATUS_OK);
        EXPECT_STREQ(value, "held");
    }
}

// The SID of the user the test runs as, as text.
std::wstring UserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"WD";
    unsigned char buffer[256] = {};
    DWORD size = 0;
    const BOOL ok = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    CloseHandle(token);
    wchar_t* text = nullptr;
    if (!ok || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) return L"WD";
    std::wstring sid(text);
    LocalFree(text);
    return sid;
}

// The owner, group and DACL of a file, as SDDL.
std::wstring SecurityOf(const std::wstring& path) {
    constexpr SECURITY_INFORMATION kWhat =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD needed = 0;
    GetFileSecurityW(path.c_str(), kWhat, nullptr, 0, &needed);
    std::vector<unsigned char> descriptor(needed);
    if (needed == 0 || !GetFileSecurityW(path.c_str(), kWhat, descriptor.data(), needed, &needed)) return L"(none)";
    wchar_t* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1, kWhat, &text, nullptr))
        return L"(unconvertible)";
    std::wstring sddl(text);
    LocalFree(text);
    return sddl;
}

// What the file had that says nothing about its contents stays: hidden,
// system and archive, and its own DACL, owner and group, which may differ
// from what the folder would give a new file.
TEST_F(Durability, AttributesAndRightsOfTheFileAreKeptAcrossAWrite) {
    const std::wstring path = zktest::Wide(Path());
    const DWORD attributeCases[] = {
        FILE_ATTRIBUTE_HIDDEN,
        FILE_ATTRIBUTE_SYSTEM,
        FILE_ATTRIBUTE_ARCHIVE,
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE,
    };
    int n = 0;
    for (const DWORD attributes : attributeCases) {
        SCOPED_TRACE(testing::Message() << "attributes 0x" << std::hex << attributes);
        ASSERT_TRUE(SetFileAttributesW(path.c_str(), attributes));
        std::string value = "v";
        value += std::to_string(++n);
        ASSERT_EQ(WriteText("s", "k", value.c_str()), SM_STATUS_OK);
        EXPECT_EQ(ReadText("s", "k").text, value) << "the write happened";
        const DWORD after = GetFileAttributesW(path.c_str());
        EXPECT_EQ(after & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
        if ((attributes & FILE_ATTRIBUTE_ARCHIVE) != 0) {
            EXPECT_NE(after & FILE_ATTRIBUTE_ARCHIVE, 0u);
        }
    }
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL));

    // A protected DACL unlike the folder's: this user alone has access.
    // (Wine keeps what it can express in the Unix mode: here 0600, where a
    // new file gets 0644.)
    const std::wstring rights = L"D:P(A;;FA;;;" + UserSid() + L")";
    PSECURITY_DESCRIPTOR wanted = nullptr;
    ASSERT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(rights.c_str(), SDDL_REVISION_1, &wanted, nullptr));
    ASSERT_TRUE(SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, wanted));
    LocalFree(wanted);
    const std::wstring before = SecurityOf(path);
    Put("", "fresh.ini");
    ASSERT_NE(before, SecurityOf(zktest::Wide(Path("fresh.ini")))) << "the DACL set is a new file's";
    ASSERT_EQ(WriteText("s", "k", "rights"), SM_STATUS_OK);
    EXPECT_EQ(ReadText("s", "k").text, "rights");
    EXPECT_EQ(SecurityOf(path), before);
}

}  // namespace
