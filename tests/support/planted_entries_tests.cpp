// Entries planted where a writer puts its own files, by someone who may
// create files in the INI folder: at the lock's name, at the first name a
// writer draws for its temporary file, at the fixed temporary name of
// earlier versions, and at the INI file's own name. Whatever stands there, a
// write never follows it or writes through it: the file outside stays byte
// for byte, the INI file is the old one or the new one, and the status is 0
// or a documented failure. Symbolic links are made with the Unix ln, as a
// user of the machine could: under Wine they open as what they lead to.
// Whether an entry is the library's own is told by the name the system
// resolves it to, which a link can make look like its own: the same path
// on another drive, the same name in another letter case.
#include <windows.h>
#include <bcrypt.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "file_bytes.h"
#include "iat_patch.h"
#include "ini_sandbox.h"
#include "library_clock.h"
#include "support_fixture.h"
#include "unix_view.h"
#include "zksupt.h"

namespace {

using zktest::FileBytes;

constexpr char kLockName[] = "~zk.lock";
// The temporary file's name when the first random draw is the bytes below.
constexpr char kFirstTemporaryName[] = "~zk.0102030405060708.tmp";
constexpr unsigned char kFirstDraw[] = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr char kOldTemporaryName[] = "t.ini.new";
// A temporary name of the pattern that the clean-up removes when it is ours.
constexpr char kStaleName[] = "~zk.0123456789abcdef.tmp";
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

void PutFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Plants a symbolic link at `at`, also beside an entry whose name differs
// from it only in case, which Windows calls under Wine take for it: made
// under a name of its own, then renamed.
void PlantLink(const std::string& at, const std::string& target) {
    const std::string planting = at + ".planting";
    ASSERT_TRUE(zktest::PlantSymbolicLink(planting, target)) << planting;
    ASSERT_TRUE(zktest::RenameEntryItself(planting, at)) << at;
}

// The library's own entries in a folder, but the one named: one a line.
std::string OursBeside(const std::string& folder, std::string_view except) {
    std::string ours;
    std::istringstream names(zktest::ListingOf(folder));
    for (std::string name; std::getline(names, name);)
        if (name.starts_with("~zk.") && name != except) ours += name + "\n";
    return ours;
}

// A folder made beside one whose name differs from it only in case.
void MakeFolderBeside(const std::string& at) {
    const std::string making = at + ".making";
    ASSERT_TRUE(CreateDirectoryA(making.c_str(), nullptr)) << GetLastError();
    ASSERT_TRUE(zktest::RenameEntryItself(making, at)) << at;
}

// One folder at the same path below two drives: in the prefix's drive C
// and, through Z:, in the Unix /tmp. Under Wine the name resolved from a
// volume's root is \tmp\zktirn-... for both.
class SamePathOnTwoDrives {
public:
    SamePathOnTwoDrives() {
        static std::atomic<int> counter{0};
        below_ = "\\tmp\\zktirn-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
        for (const char drive : {'C', 'Z'}) std::filesystem::create_directories(On(drive) + "\\ini");
    }
    SamePathOnTwoDrives(const SamePathOnTwoDrives&) = delete;
    SamePathOnTwoDrives& operator=(const SamePathOnTwoDrives&) = delete;
    // Links are removed before: deleting one from Windows deletes its target.
    ~SamePathOnTwoDrives() {
        std::error_code ec;
        for (const char drive : {'C', 'Z'}) std::filesystem::remove_all(On(drive), ec);
    }
    std::string On(char drive) const { return std::string(1, drive) + ":" + below_; }

private:
    std::string below_;
};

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

// A link that leads to an entry of the very name it stands at, as the
// system resolves names from a volume's root, but on another drive, or to a
// name in another letter case (under Wine the file system tells case: b.ini
// and B.INI, ini and INI are two each). None is the library's own: a linked
// INI file is not replaced (282, again on the next write), and the clean-up
// and the lock leave the link and what it leads to alone.
TEST_F(PlantedEntries, LinksToTheSameNameElsewhereAreNotOurs) {
    const SamePathOnTwoDrives drives;
    const std::string onZ = drives.On('Z') + "\\ini";
    const std::string onC = drives.On('C') + "\\ini";
    const std::string ini = ini_.folder();
    const std::string upper = ini_.root() + "\\INI";
    Put(kOld);
    MakeFolderBeside(upper);
    const struct {
        const char* what;
        std::string folder;  // where the write goes
        const char* link;    // the planted link's name there
        std::string target;  // where it leads
        const char* file;    // the INI file written
        int32_t status;
    } cases[] = {
        {"a stale temporary name, to the same path on drive C", onZ, kStaleName, onC + "\\" + kStaleName, kFile,
         SM_STATUS_OK},
        {"the INI file, to the same path on drive C", onZ, kFile, onC + "\\" + kFile, kFile, SM_STATUS_IO_ERROR},
        {"the INI file, to its name in another case", ini, "b.ini", ini + "\\B.INI", "b.ini", SM_STATUS_IO_ERROR},
        {"the INI file, to it in a folder of another case", ini, "a.ini", upper + "\\a.ini", "a.ini",
         SM_STATUS_IO_ERROR},
        {"a stale temporary name, to it in a folder of another case", ini, kStaleName, upper + "\\" + kStaleName,
         kFile, SM_STATUS_OK},
        {"the lock's name, to it in a folder of another case", ini, kLockName, upper + "\\" + kLockName, kFile,
         SM_STATUS_IO_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string link = c.folder + "\\" + c.link;
        const std::string file = c.folder + "\\" + c.file;
        const bool linkIsFile = std::string_view(c.link) == c.file;
        // Lock files are empty.
        const std::string leadsTo = std::string_view(c.link) == kLockName ? "" : kOutside;
        PutFile(c.target, leadsTo);
        if (!linkIsFile) PutFile(file, kOld);
        PlantLink(link, c.target);

        for (int write = 0; write < 2; ++write) EXPECT_EQ(WriteTextAt(file, "s", "k", "new"), c.status);

        EXPECT_EQ(FileBytes(c.target), leadsTo) << "what the link leads to changed";
        EXPECT_EQ(FileBytes(link), leadsTo) << "the link is gone or replaced";
        if (!linkIsFile) {
            EXPECT_EQ(FileBytes(file), c.status == SM_STATUS_OK ? kNew : kOld);
        }
        EXPECT_EQ(OursBeside(c.folder, c.link), "") << "left behind";
        EXPECT_TRUE(DeleteFileA(c.target.c_str()));
        RemoveEntry(link);
        if (!linkIsFile) {
            EXPECT_TRUE(DeleteFileA(file.c_str()));
        }
    }
}

// What the system itself matches to the INI file or its folder is still
// theirs: spelled in another case than on disk (under Wine a resolved name
// is spelled as on disk), a plain file is written.
TEST_F(PlantedEntries, OtherSpellingsOfAPlainFileStillWrite) {
    for (const std::string& spelling : {Path("T.INI"), ini_.root() + "\\INI\\t.ini", ini_.root() + "\\INI\\T.Ini"}) {
        SCOPED_TRACE(spelling);
        Put(kOld);
        EXPECT_EQ(WriteTextAt(spelling, "s", "k", "new"), SM_STATUS_OK);
        EXPECT_EQ(Bytes(), kNew);
        EXPECT_EQ(Listing(), "t.ini\n");
    }
}

// An INI folder that is a Unix symbolic link, as one that is a reparse
// point on Windows: a write is refused (282) and nothing is written through
// it, also where it leads to a folder of the same name elsewhere or in
// another case; reads follow it, as they follow a reparse point. A link
// further up the path is followed by both, as Windows follows one.
TEST_F(PlantedEntries, IniFolderThatIsALinkIsReadButNotWritten) {
    const std::string root = ini_.root();
    for (const std::string& target : {root + "\\elsewhere", root + "\\other\\ini", root + "\\INI"}) {
        SCOPED_TRACE("the INI folder a link to " + target);
        std::filesystem::create_directories(target);
        PutFile(target + "\\" + kFile, kOld);
        PlantLink(ini_.folder(), target);

        EXPECT_EQ(WriteText("s", "k", "new"), SM_STATUS_IO_ERROR);
        EXPECT_EQ(Remove("s", "k"), SM_STATUS_IO_ERROR);
        EXPECT_EQ(FileBytes(target + "\\" + kFile), kOld);
        EXPECT_EQ(zktest::ListingOf(target), "t.ini\n") << "written through the link";
        EXPECT_EQ(ReadText("s", "k").text, "old");

        // The target first: until then its name stands for the link's too
        // when it differs only in case.
        std::error_code ec;
        std::filesystem::remove_all(target, ec);
        ASSERT_TRUE(zktest::RemoveEntryItself(ini_.folder()));
    }

    const std::string real = root + "\\real";
    const std::string up = root + "\\up";
    std::filesystem::create_directories(real + "\\ini");
    PutFile(real + "\\ini\\" + kFile, kOld);
    PlantLink(up, real);
    const std::string throughUp = up + "\\ini\\" + kFile;
    EXPECT_EQ(WriteTextAt(throughUp, "s", "k", "new"), SM_STATUS_OK);
    EXPECT_EQ(FileBytes(real + "\\ini\\" + kFile), kNew);
    EXPECT_EQ(ReadTextAt(throughUp, "s", "k").text, "new");
    ASSERT_TRUE(zktest::RemoveEntryItself(up));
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
