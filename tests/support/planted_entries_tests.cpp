// Entries planted where a writer puts its own files, by someone who may
// create files in the INI folder: at the lock's name, at the first name a
// writer draws for its temporary file, and at the fixed temporary name of
// earlier versions. Whatever stands there, a write never follows it or
// writes through it: the file outside stays byte for byte, the INI file is
// the old one or the new one, and the status is 0 or a documented failure.
#include <windows.h>
#include <bcrypt.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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

enum class Planted { HardLink, SymbolicLink, Folder, ReadOnlyFile, HeldFile, EmptyFile };
enum class Afterwards { Stays, Goes, Either };

const char* Describe(Planted p) {
    switch (p) {
        case Planted::HardLink: return "hard link to a file outside";
        case Planted::SymbolicLink: return "symbolic link to a file outside";
        case Planted::Folder: return "folder";
        case Planted::ReadOnlyFile: return "read-only file";
        case Planted::HeldFile: return "file held open without sharing";
        default: return "empty file";
    }
}

class PlantedEntries : public zktest::SupportTest {
protected:
    void SetUp() override {
        ASSERT_NE(SupportDll(), nullptr);
        g_realRandom = random_.original<GenRandomFn>();
    }

    std::string Outside() const { return ini_.root() + "\\outside.txt"; }

    // Plants the entry; returns the handle that holds it, if any.
    HANDLE Plant(const std::string& at, Planted what) const {
        switch (what) {
            case Planted::HardLink:
                EXPECT_TRUE(CreateHardLinkA(at.c_str(), Outside().c_str(), nullptr)) << GetLastError();
                return INVALID_HANDLE_VALUE;
            case Planted::SymbolicLink:
                EXPECT_TRUE(zktest::PlantSymbolicLink(at, Outside()));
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

    static void Remove(const std::string& at) {
        SetFileAttributesA(at.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileA(at.c_str())) RemoveDirectoryA(at.c_str());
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
        // At the lock's name only a lock file of ours (empty, one link) is
        // taken over; anything else refuses the write.
        {kLockName, Planted::HardLink, SM_STATUS_IO_ERROR, Afterwards::Stays},
        {kLockName, Planted::SymbolicLink, SM_STATUS_IO_ERROR, Afterwards::Stays},
        {kLockName, Planted::Folder, SM_STATUS_IO_ERROR, Afterwards::Stays},
        {kLockName, Planted::ReadOnlyFile, SM_STATUS_IO_ERROR, Afterwards::Stays},
        {kLockName, Planted::HeldFile, SM_STATUS_LOCK_TIMEOUT, Afterwards::Stays},
        {kLockName, Planted::EmptyFile, SM_STATUS_OK, Afterwards::Goes},
        // At the temporary name the writer draws first: the name is taken,
        // so another is drawn. Only a plain file of ours is removed as
        // stale; under Wine a symbolic link looks like one, and removing it
        // leaves its target alone.
        {kFirstTemporaryName, Planted::HardLink, SM_STATUS_OK, Afterwards::Stays},
        {kFirstTemporaryName, Planted::SymbolicLink, SM_STATUS_OK, Afterwards::Either},
        {kFirstTemporaryName, Planted::Folder, SM_STATUS_OK, Afterwards::Stays},
        {kFirstTemporaryName, Planted::ReadOnlyFile, SM_STATUS_OK, Afterwards::Stays},
        {kFirstTemporaryName, Planted::HeldFile, SM_STATUS_OK, Afterwards::Stays},
        {kFirstTemporaryName, Planted::EmptyFile, SM_STATUS_OK, Afterwards::Goes},
        // Where earlier versions wrote: nothing of ours any more.
        {kOldTemporaryName, Planted::HardLink, SM_STATUS_OK, Afterwards::Stays},
        {kOldTemporaryName, Planted::SymbolicLink, SM_STATUS_OK, Afterwards::Stays},
        {kOldTemporaryName, Planted::Folder, SM_STATUS_OK, Afterwards::Stays},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(Describe(c.what)) + " at " + c.name);
        Put(kOld);
        std::filesystem::remove(Outside());
        {
            HANDLE out = CreateFileA(Outside().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            ASSERT_NE(out, INVALID_HANDLE_VALUE);
            DWORD written = 0;
            WriteFile(out, kOutside.data(), static_cast<DWORD>(kOutside.size()), &written, nullptr);
            CloseHandle(out);
        }
        const std::string at = ini_.PathOf(c.name);
        const HANDLE held = Plant(at, c.what);
        g_firstNameDrawn = false;

        EXPECT_EQ(WriteText("s", "k", "new"), c.status);

        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        std::ifstream outside(Outside(), std::ios::binary);
        const std::string outsideNow((std::istreambuf_iterator<char>(outside)), std::istreambuf_iterator<char>());
        EXPECT_EQ(outsideNow, kOutside);
        EXPECT_EQ(Bytes(), c.status == SM_STATUS_OK ? kNew : kOld);
        const bool there = GetFileAttributesA(at.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (c.entry != Afterwards::Either) {
            EXPECT_EQ(there, c.entry == Afterwards::Stays);
        }
        // Nothing else of ours is left beside the file.
        EXPECT_EQ(Listing(), there ? "t.ini\n" + std::string(c.name) + "\n" : "t.ini\n");
        Remove(at);
    }
}

}  // namespace
