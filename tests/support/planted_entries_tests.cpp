// Entries planted where a writer puts its own files, by someone who may
// create files in the INI folder: at the lock's name, at the first name a
// writer draws for its temporary file, at the fixed temporary name of
// earlier versions, and at the INI file's own name. Whatever stands there, a
// write never follows it or writes through it: the file outside stays byte
// for byte, the INI file is the old one or the new one, and the status is 0
// or a documented failure. Symbolic links are made with the Unix ln, as a
// user of the machine could: under Wine they open as what they lead to.
#include <windows.h>
#include <bcrypt.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "iat_patch.h"
#include "library_clock.h"
#include "support_fixture.h"
#include "unix_view.h"
#include "zksupt.h"

namespace {

constexpr char kLockName[] = "~zk.lock";
// The temporary file's name when the first random draw is the bytes below.
constexpr char kFirstTemporaryName[] = "~zk.0102030405060708.tmp";
constexpr unsigned char kFirstDraw[] = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr char kOldTemporaryName[] = "t.ini.new";
const std::string kOutside = "outside the INI folder: must stay as it is\r\n";
const std::string kOld = "[s]\r\nk=old\r\n";
const std::string kNew = "[s]\r\nk=new\r\n";

HMODULE SupportDll() { return GetModuleHandleA("zksupt64.dll"); }

// The library's random draws made predictable where it matters: every
// write looks for stale temporary files (that choice is a one-byte draw),
// and the first temporary name drawn is kFirstTemporaryName.
using GenRandomFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG);
GenRandomFn g_realRandom = nullptr;
std::atomic<bool> g_firstNameDrawn{false};

NTSTATUS WINAPI PredictableRandom(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer, ULONG count, ULONG flags) {
    const NTSTATUS status = g_realRandom(algorithm, buffer, count, flags);
    if (count == 1) buffer[0] = 0;
    if (count == sizeof kFirstDraw && !g_firstNameDrawn.exchange(true)) std::memcpy(buffer, kFirstDraw, count);
    return status;
}

// What is planted, and where a link leads.
enum class Planted {
    HardLink,          // to the file outside
    LinkToOutside,     // a symbolic link to the file outside
    LinkToEmpty,       // a symbolic link to an empty file outside
    LinkToIni,         // a symbolic link to the INI file itself
    DanglingLink,      // a symbolic link to nothing
    LinkToItself,      // a symbolic link that leads to itself
    Folder,
    ReadOnlyFile,
    HeldFile,          // held open without sharing
    EmptyFile,
};
enum class Afterwards { Stays, Goes };

const char* Describe(Planted p) {
    switch (p) {
        case Planted::HardLink: return "hard link to a file outside";
        case Planted::LinkToOutside: return "symbolic link to a file outside";
        case Planted::LinkToEmpty: return "symbolic link to an empty file outside";
        case Planted::LinkToIni: return "symbolic link to the INI file";
        case Planted::DanglingLink: return "dangling symbolic link";
        case Planted::LinkToItself: return "symbolic link to itself";
        case Planted::Folder: return "folder";
        case Planted::ReadOnlyFile: return "read-only file";
        case Planted::HeldFile: return "file held open without sharing";
        default: return "empty file";
    }
}

std::optional<std::string> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void PutFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class PlantedEntries : public zktest::SupportTest {
protected:
    void SetUp() override {
        ASSERT_NE(SupportDll(), nullptr);
        g_realRandom = random_.original<GenRandomFn>();
    }

    std::string Outside() const { return ini_.root() + "\\outside.txt"; }
    std::string EmptyOutside() const { return ini_.root() + "\\empty.txt"; }

    // Plants the entry; returns the handle that holds it, if any.
    HANDLE Plant(const std::string& at, Planted what) const {
        switch (what) {
            case Planted::HardLink:
                EXPECT_TRUE(CreateHardLinkA(at.c_str(), Outside().c_str(), nullptr)) << GetLastError();
                return INVALID_HANDLE_VALUE;
            case Planted::LinkToOutside:
                EXPECT_TRUE(zktest::PlantSymbolicLink(at, Outside()));
                return INVALID_HANDLE_VALUE;
            case Planted::LinkToEmpty:
                EXPECT_TRUE(zktest::PlantSymbolicLink(at, EmptyOutside()));
                return INVALID_HANDLE_VALUE;
            case Planted::LinkToIni:
                EXPECT_TRUE(zktest::PlantSymbolicLink(at, Path()));
                return INVALID_HANDLE_VALUE;
            case Planted::DanglingLink: {
                const std::string gone = ini_.root() + "\\gone.txt";
                PutFile(gone, "");
                EXPECT_TRUE(zktest::PlantSymbolicLink(at, gone));
                EXPECT_TRUE(DeleteFileA(gone.c_str()));
                return INVALID_HANDLE_VALUE;
            }
            case Planted::LinkToItself:
                EXPECT_TRUE(zktest::PlantSymbolicLink(at, at));
                return INVALID_HANDLE_VALUE;
            case Planted::Folder:
                EXPECT_TRUE(CreateDirectoryA(at.c_str(), nullptr)) << GetLastError();
                return INVALID_HANDLE_VALUE;
            default: {
                HANDLE file = CreateFileA(at.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
                EXPECT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
                if (what == Planted::HeldFile) return file;
                CloseHandle(file);
                if (what == Planted::ReadOnlyFile) {
                    EXPECT_TRUE(SetFileAttributesA(at.c_str(), FILE_ATTRIBUTE_READONLY));
                }
                return INVALID_HANDLE_VALUE;
            }
        }
    }

    // Removes the entry itself (a link, not what it leads to), so that the
    // next case starts with nothing at the name.
    static void RemoveEntry(const std::string& at) {
        SetFileAttributesA(at.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!RemoveDirectoryA(at.c_str())) zktest::RemoveEntryItself(at);
        ASSERT_FALSE(zktest::EntryExists(at)) << "the planted entry could not be removed";
    }

    zktest::ImportPatch random_{SupportDll(), "bcrypt.dll", "BCryptGenRandom", &PredictableRandom};
    zktest::LibraryTicksFast clock_{SupportDll()};
};

TEST_F(PlantedEntries, AreNeverFollowedAndLoseNothing) {
    const struct {
        const char* name;
        Planted what;
        int32_t status;
        Afterwards entry;
    } cases[] = {
        // At the lock's name only a lock file of ours (empty, one link, the
        // entry itself) is taken over; anything else refuses the write at
        // once (the clock runs fast: a wait would end in 283).
        {kLockName, Planted::HardLink, SM_STATUS_IO_ERROR, Afterwards::Stays},
        {kLockName, Planted::LinkToOutside, SM_STATUS_IO_ERROR, Afterwards::Stays},
        {kLockName, Planted::LinkToEmpty, SM_STATUS_IO_ERROR, Afterwards::Stays},
        {kLockName, Planted::LinkToIni, SM_STATUS_IO_ERROR, Afterwards::Stays},
        {kLockName, Planted::DanglingLink, SM_STATUS_IO_ERROR, Afterwards::Stays},
        {kLockName, Planted::LinkToItself, SM_STATUS_IO_ERROR, Afterwards::Stays},
        {kLockName, Planted::Folder, SM_STATUS_IO_ERROR, Afterwards::Stays},
        {kLockName, Planted::ReadOnlyFile, SM_STATUS_IO_ERROR, Afterwards::Stays},
        {kLockName, Planted::HeldFile, SM_STATUS_LOCK_TIMEOUT, Afterwards::Stays},
        {kLockName, Planted::EmptyFile, SM_STATUS_OK, Afterwards::Goes},
        // At the temporary name the writer draws first: the name is taken,
        // so another is drawn. Only a plain file of ours is removed as
        // stale; a link stays, and so does what it leads to.
        {kFirstTemporaryName, Planted::HardLink, SM_STATUS_OK, Afterwards::Stays},
        {kFirstTemporaryName, Planted::LinkToOutside, SM_STATUS_OK, Afterwards::Stays},
        {kFirstTemporaryName, Planted::LinkToEmpty, SM_STATUS_OK, Afterwards::Stays},
        {kFirstTemporaryName, Planted::LinkToIni, SM_STATUS_OK, Afterwards::Stays},
        {kFirstTemporaryName, Planted::DanglingLink, SM_STATUS_OK, Afterwards::Stays},
        {kFirstTemporaryName, Planted::Folder, SM_STATUS_OK, Afterwards::Stays},
        {kFirstTemporaryName, Planted::ReadOnlyFile, SM_STATUS_OK, Afterwards::Stays},
        {kFirstTemporaryName, Planted::HeldFile, SM_STATUS_OK, Afterwards::Stays},
        {kFirstTemporaryName, Planted::EmptyFile, SM_STATUS_OK, Afterwards::Goes},
        // Where earlier versions wrote: nothing of ours any more.
        {kOldTemporaryName, Planted::HardLink, SM_STATUS_OK, Afterwards::Stays},
        {kOldTemporaryName, Planted::LinkToOutside, SM_STATUS_OK, Afterwards::Stays},
        {kOldTemporaryName, Planted::Folder, SM_STATUS_OK, Afterwards::Stays},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(Describe(c.what)) + " at " + c.name);
        Put(kOld);
        PutFile(Outside(), kOutside);
        PutFile(EmptyOutside(), "");
        const std::string at = ini_.PathOf(c.name);
        const HANDLE held = Plant(at, c.what);
        g_firstNameDrawn = false;

        EXPECT_EQ(WriteText("s", "k", "new"), c.status);

        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        EXPECT_EQ(FileBytes(Outside()), kOutside);
        EXPECT_EQ(FileBytes(EmptyOutside()), "");
        EXPECT_EQ(Bytes(), c.status == SM_STATUS_OK ? kNew : kOld);
        const bool there = zktest::EntryExists(at);
        EXPECT_EQ(there, c.entry == Afterwards::Stays);
        // Nothing else of ours is left beside the file (the listing leaves
        // out links that lead nowhere).
        const bool listed = there && GetFileAttributesA(at.c_str()) != INVALID_FILE_ATTRIBUTES;
        EXPECT_EQ(Listing(), listed ? "t.ini\n" + std::string(c.name) + "\n" : "t.ini\n");
        RemoveEntry(at);
    }
}

// An INI file that is a link (symbolic or hard) to a file elsewhere: reads
// go through it, a write is refused and changes neither the link nor the
// file it leads to.
TEST_F(PlantedEntries, LinkedIniFileIsReadButNotWritten) {
    const std::string real = ini_.root() + "\\real.ini";
    for (const bool symbolic : {true, false}) {
        SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
        Put("");
        ASSERT_TRUE(DeleteFileA(Path().c_str()));
        PutFile(real, kOld);
        if (symbolic) {
            ASSERT_TRUE(zktest::PlantSymbolicLink(Path(), real));
        } else {
            ASSERT_TRUE(CreateHardLinkA(Path().c_str(), real.c_str(), nullptr)) << GetLastError();
        }
        EXPECT_EQ(ReadText("s", "k").text, "old");
        EXPECT_EQ(WriteText("s", "k", "new"), SM_STATUS_IO_ERROR);
        EXPECT_EQ(Remove("s", "k"), SM_STATUS_IO_ERROR);
        EXPECT_EQ(FileBytes(real), kOld);
        EXPECT_EQ(ReadText("s", "k").text, "old") << "the link is still there";
        EXPECT_EQ(Listing(), "t.ini\n");
        ASSERT_TRUE(zktest::RemoveEntryItself(Path()));
        ASSERT_TRUE(DeleteFileA(real.c_str()));
    }
}

// A folder where the INI file should be: a status of its own, for reads and
// writes alike.
TEST_F(PlantedEntries, FolderAtTheIniNameIsNamedAsSuch) {
    Put("");
    ASSERT_TRUE(DeleteFileA(Path().c_str()));
    ASSERT_TRUE(CreateDirectoryA(Path().c_str(), nullptr));
    EXPECT_EQ(ReadText("s", "k").status, SM_STATUS_NOT_A_FILE);
    EXPECT_EQ(WriteText("s", "k", "new"), SM_STATUS_NOT_A_FILE);
    EXPECT_EQ(Listing(), "t.ini\n");
    RemoveDirectoryA(Path().c_str());
}

}  // namespace
