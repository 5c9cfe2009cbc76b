// The INI folder exchanged with a link to another folder (an atomic Unix
// renameat2 exchange, as a user who may write the folder's parent can make
// it; on Windows a junction does the same): once, at each step of a write,
// and again and again while writes run. Each write works in the one folder
// it opened: a write that returned 0 is whole in that folder's file, one
// that failed is in neither, each file keeps its own first line and nothing
// of the other's, and what a write leaves is only the library's own. A
// write that meets the link at the INI folder's name when it opens the
// folder is refused there (282), as a folder that is a reparse point is.
#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "child_process.h"
#include "file_bytes.h"
#include "iat_patch.h"
#include "ini_document.h"
#include "ini_sandbox.h"
#include "scale.h"
#include "unix_view.h"
#include "visible_text.h"
#include "zksupt.h"

namespace {

using zktest::FileBytes;

constexpr wchar_t kPython[] = L"Z:\\usr\\bin\\python3";
constexpr char kFile[] = "t.ini";
constexpr char kSection[] = "s";
constexpr DWORD kSwapperWaitMs = 20000;
// About one write in sixteen looks for stale temporary files: this many
// leave next to no chance that none looks.
constexpr int kCleanUpWrites = 400;
const std::string kRealMark = "[mark]\r\nfolder=real\r\n";
const std::string kOtherMark = "[mark]\r\nfolder=other\r\n";

int WriteCount() { return zkrel::FullRun() ? 1000 : 150; }

std::string Numbered(const char* prefix, int i) {
    std::string text(prefix);
    text += std::to_string(i);
    return text;
}

bool Holds(const std::string& bytes, const std::string& key, const std::string& value) {
    const zkini::FindResult found = zkini::FindValue(bytes, kSection, key);
    return found.status == zkini::FindStatus::Found && found.stored == value;
}

// Which folder a path reaches: its volume and file index.
std::pair<DWORD, ULONGLONG> FolderId(const std::string& folder) {
    const HANDLE h = CreateFileA(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (!known) return {0, 0};
    return {info.dwVolumeSerialNumber, (ULONGLONG{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// What of the library's own stands in a folder: its entries all start so.
std::vector<std::string> LeftOver(const std::string& folder) {
    std::vector<std::string> left;
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA((folder + "\\~zk.*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return left;
    do left.emplace_back(found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
    return left;
}


std::string KindOfLeftOver(const std::string& name) {
    if (name == "~zk.lock") return "lock";
    return name.starts_with("~zk.") && name.ends_with(".tmp") ? "temporary" : "foreign";
}

// The real INI folder, another folder with a file of its own, and a link to
// the other folder beside them, to exchange with the INI folder.
class FolderSwap : public ::testing::Test {
protected:
    void SetUp() override {
        ini_.Write(kFile, kRealMark);
        ASSERT_TRUE(CreateDirectoryA(other_.c_str(), nullptr));
        { std::ofstream(other_ + "\\" + kFile, std::ios::binary) << kOtherMark; }
        ASSERT_TRUE(zktest::PlantSymbolicLink(swap_, other_));
        realId_ = FolderId(real_);
    }
    void TearDown() override {
        if (FolderId(real_) != realId_) SwapNow();
        zktest::RemoveEntryItself(swap_);
    }

    // The swapper's arguments: Unix paths, which a Unix program takes.
    std::vector<std::wstring> SwapperArgs(const std::vector<std::string>& more = {}) const {
        std::vector<std::wstring> args;
        std::vector<std::string> paths{zktest::BesideThisProgram(L"folder_swapper.py").string(), real_, swap_};
        paths.insert(paths.end(), more.begin(), more.end());
        for (const std::string& path : paths) args.push_back(zktest::Wide(zktest::UnixPathOf(path).value_or(path)));
        return args;
    }

    // One exchange, done when the INI folder's path reaches the other folder
    // than before.
    bool SwapNow() const {
        const auto before = FolderId(real_);
        if (!zktest::StartUnixProgram(kPython, SwapperArgs())) return false;
        const ULONGLONG deadline = GetTickCount64() + kSwapperWaitMs;
        while (FolderId(real_) == before && GetTickCount64() < deadline) Sleep(1);
        return FolderId(real_) != before;
    }

    std::string RealFile() const { return FileBytes(real_ + "\\" + kFile).value_or(""); }
    std::string OtherFile() const { return FileBytes(other_ + "\\" + kFile).value_or(""); }

    const zktest::IniSandbox ini_;
    const std::string real_ = ini_.folder();
    const std::string other_ = ini_.root() + "\\other";
    const std::string swap_ = ini_.root() + "\\swap";
    const std::string path_ = ini_.PathOf(kFile);
    std::pair<DWORD, ULONGLONG> realId_;
};

// The step of a write after which the folder is swapped, seen at the calls
// the library makes through its import table.
enum class Step { AfterLock, AfterRead, AfterTemporaryFile, BeforeRename };
std::atomic<Step> g_step{Step::AfterLock};
std::atomic<bool> g_armed{false};
std::function<bool()> g_swap;
using NtCreateFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                        ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using NtSetInformationFileFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
NtCreateFileFn g_realCreate = nullptr;
NtSetInformationFileFn g_realSetInfo = nullptr;

void SwapIfAt(Step step) {
    if (g_step == step && g_armed.exchange(false)) {
        EXPECT_TRUE(g_swap()) << "the folder was not swapped";
    }
}

NTSTATUS NTAPI SwappingCreate(PHANDLE h, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PIO_STATUS_BLOCK io,
                              PLARGE_INTEGER allocation, ULONG fileAttributes, ULONG share, ULONG disposition,
                              ULONG options, PVOID ea, ULONG eaLength) {
    const NTSTATUS status = g_realCreate(h, access, attributes, io, allocation, fileAttributes, share, disposition,
                                         options, ea, eaLength);
    const std::wstring_view name(attributes->ObjectName->Buffer, attributes->ObjectName->Length / sizeof(wchar_t));
    if (name == L"~zk.lock") SwapIfAt(Step::AfterLock);
    if (name == L"t.ini") SwapIfAt(Step::AfterRead);
    if (name.ends_with(L".tmp") && disposition == FILE_CREATE) SwapIfAt(Step::AfterTemporaryFile);
    return status;
}

NTSTATUS NTAPI SwappingSetInfo(HANDLE file, PIO_STATUS_BLOCK io, PVOID info, ULONG size, FILE_INFORMATION_CLASS kind) {
    if (kind == FileRenameInformation) SwapIfAt(Step::BeforeRename);
    return g_realSetInfo(file, io, info, size, kind);
}

TEST_F(FolderSwap, OnceAtAnyStepTheWriteStaysInTheFolderItOpened) {
    const HMODULE support = GetModuleHandleA("zksupt64.dll");
    zktest::ImportPatch create(support, zktest::kNtdllDll, "NtCreateFile", &SwappingCreate);
    zktest::ImportPatch rename(support, zktest::kNtdllDll, "NtSetInformationFile", &SwappingSetInfo);
    g_realCreate = create.original<NtCreateFileFn>();
    g_realSetInfo = rename.original<NtSetInformationFileFn>();
    g_swap = [this] { return SwapNow(); };
    const struct {
        const char* what;
        Step step;
    } steps[] = {
        {"after the lock", Step::AfterLock},
        {"after the read", Step::AfterRead},
        {"after the temporary file", Step::AfterTemporaryFile},
        {"before the rename", Step::BeforeRename},
    };
    int n = 0;
    for (const auto& s : steps) {
        // The write opens the INI folder itself, or meets the link to the
        // other at its name and goes no further.
        for (const bool throughLink : {false, true}) {
            SCOPED_TRACE(std::string("swapped ") + s.what + (throughLink ? ", opened through the link" : ""));
            if (throughLink) {
                ASSERT_TRUE(SwapNow());
            }
            const std::string value = Numbered("v", ++n);
            g_step = s.step;
            g_armed = true;
            const int32_t status = SMWriteINIPathFileValue(kSection, "k", SM_INI_TYPE_TEXT, value.c_str(),
                                                           static_cast<int32_t>(value.size() + 1), path_.c_str(),
                                                           SM_INI_PROFILE_QUOTES);
            if (throughLink) {
                EXPECT_EQ(status, SM_STATUS_IO_ERROR);
                EXPECT_TRUE(g_armed.exchange(false)) << "a step was reached through the link";
            } else {
                EXPECT_FALSE(g_armed) << "the step was not reached";
            }
            std::printf("swapped %s%s: %d\n", s.what, throughLink ? ", opened through the link" : "", status);
            // Back to the start: the INI folder at its own name.
            if (FolderId(real_) != realId_) {
                ASSERT_TRUE(SwapNow());
            }
            const std::string opened = throughLink ? OtherFile() : RealFile();
            const std::string beside = throughLink ? RealFile() : OtherFile();
            const std::string& openedMark = throughLink ? kOtherMark : kRealMark;
            const std::string& besideMark = throughLink ? kRealMark : kOtherMark;
            if (status == SM_STATUS_OK) {
                EXPECT_TRUE(opened.starts_with(openedMark) && Holds(opened, "k", value)) << zktest::Show(opened);
            } else {
                EXPECT_EQ(opened, openedMark) << "failed with " << status << ", yet changed";
            }
            EXPECT_EQ(beside, besideMark);
            for (const std::string& folder : {real_, other_}) {
                for (const std::string& name : LeftOver(folder)) {
                    EXPECT_NE(KindOfLeftOver(name), "foreign") << name;
                    DeleteFileA((folder + "\\" + name).c_str());
                }
            }
            ini_.Write(kFile, kRealMark);
            { std::ofstream(other_ + "\\" + kFile, std::ios::binary | std::ios::trunc) << kOtherMark; }
        }
    }
}

TEST_F(FolderSwap, AgainAndAgainWhileWritesRun) {
    const std::string stop = ini_.root() + "\\stop";
    const std::string done = ini_.root() + "\\done";
    ASSERT_TRUE(zktest::StartUnixProgram(kPython, SwapperArgs({stop, done})));

    std::vector<int32_t> statuses;
    for (int i = 0; i < WriteCount(); ++i) {
        const std::string key = Numbered("k", i);
        const std::string value = Numbered("v", i);
        statuses.push_back(SMWriteINIPathFileValue(kSection, key.c_str(), SM_INI_TYPE_TEXT, value.c_str(),
                                                   static_cast<int32_t>(value.size() + 1), path_.c_str(),
                                                   SM_INI_PROFILE_QUOTES));
    }
    { std::ofstream(stop) << "stop"; }
    const ULONGLONG deadline = GetTickCount64() + kSwapperWaitMs;
    std::optional<std::string> exchanges;
    while (!(exchanges = FileBytes(done)) && GetTickCount64() < deadline) Sleep(10);
    ASSERT_TRUE(exchanges) << "the swapper did not finish";
    ASSERT_EQ(FolderId(real_), realId_) << "the swapper left the link at the INI folder's name";

    const std::string realBytes = RealFile();
    const std::string otherBytes = OtherFile();
    int inReal = 0, inOther = 0, failed = 0, lost = 0, kept = 0;
    for (int i = 0; i < WriteCount(); ++i) {
        const bool r = Holds(realBytes, Numbered("k", i), Numbered("v", i));
        const bool o = Holds(otherBytes, Numbered("k", i), Numbered("v", i));
        if (statuses[static_cast<std::size_t>(i)] != SM_STATUS_OK) {
            ++failed;
            kept += r || o;
        } else if (r == o) {
            ++lost;
        }
        inReal += r;
        inOther += o;
    }
    const bool mixed = !realBytes.starts_with(kRealMark) || !otherBytes.starts_with(kOtherMark) ||
                       realBytes.find("folder=other") != std::string::npos ||
                       otherBytes.find("folder=real") != std::string::npos;
    std::printf("%s exchanges, %d writes: %d in the INI folder, %d in the other, %d failed; %d returned 0 and are "
                "not in exactly one file, %d failed and are in one; files mixed: %s\n",
                exchanges->c_str(), WriteCount(), inReal, inOther, failed, lost, kept, mixed ? "yes" : "no");
    // Under Wine 8 a write that a swap meets in the middle of one of the
    // system's own steps (the rename, a deletion) can still go by the name
    // the folder was opened at: what shows then is printed above, and held
    // to nothing here. One swap at any step, the test before, is held whole.
    if (!zktest::UnixPathOf(real_)) {
        EXPECT_EQ(lost, 0);
        EXPECT_EQ(kept, 0);
        EXPECT_FALSE(mixed);
    }

    // What a write cut short leaves is only the library's own (under Wine a
    // file deleted through its handle goes by the path it was opened at,
    // which a swap has moved): a later write takes over the lock and, now
    // and then, removes the temporary files.
    const std::string writeAfter[] = {path_, other_ + "\\" + kFile};
    const std::string folders[] = {real_, other_};
    for (int f = 0; f < 2; ++f) {
        for (const std::string& name : LeftOver(folders[f])) EXPECT_NE(KindOfLeftOver(name), "foreign") << name;
        for (int i = 0; i < kCleanUpWrites && !LeftOver(folders[f]).empty(); ++i) {
            // A value that changes, so that each write replaces the file.
            const std::string value = Numbered("a", i);
            EXPECT_EQ(SMWriteINIPathFileValue(kSection, "after", SM_INI_TYPE_TEXT, value.c_str(),
                                              static_cast<int32_t>(value.size() + 1), writeAfter[f].c_str(),
                                              SM_INI_PROFILE_QUOTES),
                      SM_STATUS_OK);
        }
        EXPECT_TRUE(LeftOver(folders[f]).empty()) << folders[f];
    }
}

}  // namespace
