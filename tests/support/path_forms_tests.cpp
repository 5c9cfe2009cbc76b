// A path names one place, for reads and writes alike: a file at a drive
// root is read and written in the root, never in the drive's current folder
// (C: alone names that folder, \\?\C: the volume); a drive-relative path is
// resolved as Windows resolves it; a folder name that Win32 trims when the
// folder is opened on its own (a trailing space or dot) is refused, never
// read in one folder and written in another.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "iat_patch.h"
#include "library_clock.h"
#include "prefix_turn.h"
#include "support_fixture.h"
#include "unix_view.h"
#include "zksupt.h"

namespace {

using zktest::CurrentFolder;
using zktest::FileBytes;
using zktest::PrefixTurn;

constexpr char kRootLock[] = "C:\\~zk.lock";
// Drive C's root is one place for every test program of the prefix, which
// ctest runs side by side: the tests that write there or hold its lock take
// turns.
constexpr wchar_t kDriveRootTurn[] = L"zktirn-tests-drive-c-root";

std::string Stored(const std::string& value) { return "[s]\r\nk=" + value + "\r\n"; }

// Every file below a folder, relative to it and sorted, one a line.
std::string FilesBelow(const std::string& folder) {
    std::string listing;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec))
        if (entry.is_regular_file()) listing += std::filesystem::relative(entry.path(), folder).string() + "\n";
    return listing;
}

std::string FullPathOf(const std::string& path) {
    char full[MAX_PATH] = {};
    const DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    return n > 0 && n < MAX_PATH ? std::string(full, n) : std::string();
}

// How many of zksupt64.dll's CreateFileW calls met a file held without
// sharing: a reader meets a held lock file so, and nothing else here.
using CreateFileWFn = decltype(&CreateFileW);
CreateFileWFn g_realCreateFile = nullptr;
std::atomic<int> g_sharingViolations{0};

HANDLE WINAPI CountingSharingViolations(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                        DWORD disposition, DWORD flags, HANDLE templateFile) {
    const HANDLE file = g_realCreateFile(name, access, share, security, disposition, flags, templateFile);
    const DWORD error = GetLastError();
    if (file == INVALID_HANDLE_VALUE && error == ERROR_SHARING_VIOLATION) ++g_sharingViolations;
    SetLastError(error);
    return file;
}

class PathForms : public zktest::SupportTest {
protected:
    // A folder of the sandbox to stand in as the current one.
    std::string Work() const {
        const std::string work = ini_.root() + "\\work";
        std::filesystem::create_directories(work);
        return work;
    }
};

// C:\x.ini used to open "C:" as its folder, which is the drive's current
// folder: the write went there and returned 0, readers looked for the lock
// in C:\, and \\?\C:\x.ini opened the volume (282). The prefix's drive C is
// ours to write at its root; the file's name is this process's own.
TEST_F(PathForms, AFileAtADriveRootIsReadAndWrittenInTheRoot) {
    const std::string name = "zkroot-" + std::to_string(GetCurrentProcessId()) + ".ini";
    const std::string atRoot = "C:\\" + name;
    const std::string spellings[] = {atRoot, "C:/" + name, "\\\\?\\" + atRoot};
    const std::string work = Work();
    const PrefixTurn turn(kDriveRootTurn);
    CurrentFolder current(work);
    int n = 0;
    for (const std::string& spelling : spellings) {
        SCOPED_TRACE(spelling);
        const std::string value = std::to_string(++n);
        EXPECT_EQ(WriteTextAt(spelling, "s", "k", value.c_str()), SM_STATUS_OK);
        EXPECT_EQ(FileBytes(atRoot), Stored(value));
        EXPECT_EQ(ReadTextAt(spelling, "s", "k").text, value);
        EXPECT_EQ(FilesBelow(work), "") << "written into the current folder";
    }

    // A lock held at the root, as a writer there holds it: writers wait for
    // it, and readers meet it.
    {
        const HANDLE held = CreateFileA(kRootLock, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE,
                                        nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
        const HMODULE support = GetModuleHandleA("zksupt64.dll");
        const zktest::LibraryTicksFast ticks(support);
        const zktest::ImportPatch create(support, zktest::kKernel32Dll, "CreateFileW", &CountingSharingViolations);
        g_realCreateFile = create.original<CreateFileWFn>();
        for (const std::string& spelling : spellings) {
            SCOPED_TRACE(spelling);
            EXPECT_EQ(WriteTextAt(spelling, "s", "k", "held"), SM_STATUS_LOCK_TIMEOUT);
            g_sharingViolations = 0;
            EXPECT_EQ(ReadTextAt(spelling, "s", "k").text, "3");
            EXPECT_GE(g_sharingViolations, 1) << "the reader did not look for the writer's lock";
        }
        CloseHandle(held);
    }
    EXPECT_TRUE(DeleteFileA(atRoot.c_str()));
}

// C:x.ini is the file x.ini in the current folder of drive C, as
// GetFullPathName says: reads and writes go there, whichever drive is
// current.
TEST_F(PathForms, ADriveRelativePathIsResolvedAsWindowsResolvesIt) {
    const std::string name = "zkrelative-" + std::to_string(GetCurrentProcessId()) + ".ini";
    const std::string driveRelative = "C:" + name;
    const std::string work = Work();
    const PrefixTurn turn(kDriveRootTurn);
    // And the test program's folder where it is on another drive, as under
    // Wine (Z:): C: then has a current folder of its own, its root unless
    // one was set.
    std::vector<std::string> currentFolders{work};
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    const std::string programFolder = std::filesystem::path(program).parent_path().string();
    if (std::toupper(static_cast<unsigned char>(programFolder[0])) != 'C') currentFolders.push_back(programFolder);
    for (const std::string& current : currentFolders) {
        SCOPED_TRACE("current folder " + current);
        CurrentFolder in(current);
        const std::string resolved = FullPathOf(driveRelative);
        ASSERT_FALSE(resolved.empty());
        EXPECT_EQ(WriteTextAt(driveRelative, "s", "k", "relative"), SM_STATUS_OK);
        EXPECT_EQ(FileBytes(resolved), Stored("relative")) << resolved;
        EXPECT_EQ(ReadTextAt(driveRelative, "s", "k").text, "relative");
        EXPECT_TRUE(DeleteFileA(resolved.c_str()));
    }
}

// Win32 drops trailing spaces and dots from the last part of a path only:
// data\ini \zk.ini was written in data\ini, whose path the write opened and
// created on its own, and read in "data\ini ", which did not exist (7).
// Such paths are refused for both; what GetFullPathName makes one path of
// (a single trailing dot of a folder, the last part's trailing blanks) is
// read and written in that one place.
TEST_F(PathForms, NamesThatWin32TrimsNameOnePlaceOrNone) {
    const std::string data = ini_.root() + "\\data";
    const struct {
        std::string path;  // below data
        bool longForm;     // \\?\ before the full path
        int32_t status;
        const char* file;  // where it is, below data, when 0
    } cases[] = {
        {"ini \\zk.ini", false, SM_STATUS_BAD_ARGUMENT, nullptr},
        {"ini \\zk.ini", true, SM_STATUS_BAD_ARGUMENT, nullptr},
        {"ini..\\zk.ini", false, SM_STATUS_BAD_ARGUMENT, nullptr},
        {"ini . \\zk.ini", false, SM_STATUS_BAD_ARGUMENT, nullptr},
        {"a\\...\\zk.ini", false, SM_STATUS_BAD_ARGUMENT, nullptr},
        {"ini \\", false, SM_STATUS_BAD_ARGUMENT, nullptr},
        {"ini.\\zk.ini", false, SM_STATUS_OK, "ini\\zk.ini\n"},
        {"ini\\zk.ini .", false, SM_STATUS_OK, "ini\\zk.ini\n"},
    };
    for (const auto& c : cases) {
        const std::string path = (c.longForm ? "\\\\?\\" : "") + data + "\\" + c.path;
        SCOPED_TRACE(path);
        ASSERT_TRUE(zktest::RemoveEntryItself(data));
        ASSERT_TRUE(std::filesystem::create_directories(data));

        EXPECT_EQ(WriteTextAt(path, "s", "k", "one"), c.status);
        const zktest::TextRead read = ReadTextAt(path, "s", "k");
        EXPECT_EQ(read.status, c.status);
        if (c.status == SM_STATUS_OK) {
            EXPECT_EQ(read.text, "one");
            EXPECT_EQ(FilesBelow(data), c.file);
        } else {
            EXPECT_TRUE(std::filesystem::is_empty(data)) << "a refused path created something";
        }
    }
    // What a plain path cannot name, should a write have made it.
    EXPECT_TRUE(zktest::RemoveEntryItself(data));
}

}  // namespace
