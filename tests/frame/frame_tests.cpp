// The library's boundary as a client and a linker see it: the export table,
// the imports of every binary, the version resource, and a load that changes
// nothing.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "ini_layout.h"
#include "ini_sandbox.h"
#include "pe_image.h"
#include "registry_sandbox.h"
#include "snmp_layout.h"
#include "test_module.h"
#include "zktirn.h"

namespace {

using zktest::ProgramFolder;

struct ExportRow {
    const char* name;
    WORD ordinal;
};
// Rows stand in ordinal order, which is also the order of the names. The export test compares them
// with the image index by index, so a row out of place fails even when its name and ordinal are
// right.
constexpr ExportRow kExports[] = {
    {"TIRNDisableSNMP", 1},
    {"TIRNDisableSNMPSets", 2},
    {"TIRNEnableSNMP", 3},
    {"TIRNEnableSNMPSets", 4},
    {"TIRNGetSNMPSetsStatus", 5},
    {"TIRNGetSNMPStatus", 6},
    {"TIRNSecGetUserAccessPrivLevel", 7},
    {"TIRNSecGetUserGroupPrivLevel", 8},
    {"TIRNSecSetUserAccessPrivLevel", 9},
    {"TIRNSecSetUserGroupPrivLevel", 10},
};

std::string Lower(std::string s) {
    // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
    // char above 0x7F would give.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

TEST(ExportTable, ExactlyTheTenFunctionsByNameWithAlphabeticalOrdinals) {
    zktest::PeImage image = zktest::ReadPeImage(ProgramFolder() + "zktirn64.dll");
    ASSERT_TRUE(image.ok) << image.error;
    EXPECT_EQ(image.exportDllName, "zktirn64.dll");
    // Has to stop the test on a mismatch, since the loop below indexes kExports by the image's
    // count and would run past its end.
    ASSERT_EQ(image.exports.size(), std::size(kExports));
    for (size_t i = 0; i < image.exports.size(); ++i) {
        SCOPED_TRACE(kExports[i].name);
        EXPECT_EQ(image.exports[i].name, kExports[i].name);
        EXPECT_EQ(image.exports[i].ordinal, kExports[i].ordinal);
        EXPECT_FALSE(image.exports[i].isData);
    }
    // The DLL's own order, whatever the table above says: the ordinals follow
    // the names.
    for (size_t i = 1; i < image.exports.size(); ++i)
        EXPECT_LT(image.exports[i - 1].name, image.exports[i].name) << "ordinal " << image.exports[i].ordinal;
}

TEST(ExportTable, ClientFindsEachFunctionByNameAndByOrdinal) {
    zktest::Module dll("zktirn64.dll");
    ASSERT_TRUE(dll) << GetLastError();
    for (const auto& row : kExports) {
        SCOPED_TRACE(row.name);
        void* byName = dll.proc<void*>(row.name);
        ASSERT_NE(byName, nullptr);
        // Both lookups must give the same address, so a client linked by ordinal reaches the same
        // function as one that asks by name.
        EXPECT_EQ(dll.proc<void*>(row.ordinal), byName);
    }
    // 11 is the first ordinal past the table, and the entry point must not be reachable by name.
    EXPECT_EQ(dll.proc<void*>(WORD{11}), nullptr);
    EXPECT_EQ(dll.proc<void*>("DllMain"), nullptr);
}

TEST(ExportTable, SupportLibraryExportsTheSixFunctionsByName) {
    zktest::PeImage image = zktest::ReadPeImage(ProgramFolder() + "zksupt64.dll");
    ASSERT_TRUE(image.ok) << image.error;
    // A set makes the comparison independent of export order; unlike the test of zktirn64.dll,
    // this one leaves the ordinals open.
    std::set<std::string> names;
    for (const auto& e : image.exports) names.insert(e.name);
    EXPECT_EQ(names, (std::set<std::string>{"SMAllocMem", "SMFreeMem", "SMMakePathFileNameByPIDAndType",
                                            "SMReadINIEnums32Value", "SMReadINIPathFileValue",
                                            "SMWriteINIPathFileValue"}));
}

// DLLs that every Windows installation carries; anything else imported would
// have to ship beside our binaries.
const std::set<std::string>& SystemDlls() {
    // Names are in lower case because import tables spell them in any case and callers pass them
    // through Lower first.
    static const std::set<std::string> dlls = {
        "kernel32.dll", "advapi32.dll", "msvcrt.dll", "user32.dll",  "shell32.dll",  "ole32.dll",
        "version.dll",  "ntdll.dll",    "shlwapi.dll", "rpcrt4.dll", "bcrypt.dll",   "ws2_32.dll",
        "secur32.dll",  "userenv.dll",  "oleaut32.dll", "gdi32.dll", "crypt32.dll",
    };
    return dlls;
}

TEST(Imports, EveryBinaryImportsOnlySystemDllsAndTheSupportLibrary) {
    size_t checked = 0;
    for (const std::string& folder : {ProgramFolder(), ProgramFolder() + "contract\\"}) {
        std::error_code ec;
        // With the error code, a folder that cannot be opened gives an empty range instead of an
        // exception, so the tests also run where there is no contract folder.
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            std::string ext = Lower(entry.path().extension().string());
            if (ext != ".dll" && ext != ".exe") continue;
            std::string path = entry.path().string();
            SCOPED_TRACE(path);
            zktest::PeImage image = zktest::ReadPeImage(path);
            ASSERT_TRUE(image.ok) << image.error;
            for (const auto& dll : image.importedDlls) {
                std::string name = Lower(dll);
                EXPECT_TRUE(SystemDlls().count(name) || name == "zksupt64.dll") << "imports " << dll;
            }
            ++checked;
        }
    }
    // Guards against passing on an empty listing: the two DLLs and the running test program
    // already make three.
    EXPECT_GE(checked, 3u);
}

TEST(Imports, ConfigurationLibraryImportsOnlyKernelRegistryCrtAndSupport) {
    zktest::PeImage image = zktest::ReadPeImage(ProgramFolder() + "zktirn64.dll");
    ASSERT_TRUE(image.ok) << image.error;
    // The upper bound on the imports; of these, only the support library is also required, by the
    // last check.
    const std::set<std::string> allowed = {"advapi32.dll", "kernel32.dll", "msvcrt.dll", "zksupt64.dll"};
    std::set<std::string> names;
    for (const auto& dll : image.importedDlls) {
        names.insert(Lower(dll));
        EXPECT_TRUE(allowed.count(Lower(dll))) << "imports " << dll;
    }
    EXPECT_TRUE(names.count("zksupt64.dll"));
}

// Reads one string from the block of a single language and code page pair. Strings stored under
// another pair, a missing name and an empty value all come back as "", so a caller cannot tell
// them apart.
std::string VersionString(const std::vector<char>& info, const char* name) {
    char* value = nullptr;
    UINT len = 0;
    std::string query = std::string("\\StringFileInfo\\040904E4\\") + name;
    if (!VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &len) || len == 0)
        return "";
    return std::string(value);
}

TEST(VersionResource, NamesTheModuleAndCarriesTheHeaderVersion) {
    const std::string path = ProgramFolder() + "zktirn64.dll";
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    ASSERT_GT(size, 0u) << GetLastError();
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));

    // Points into info after the query and is not freed, so the buffer has to outlive every use of
    // it.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &len));
    // MAKELONG takes the low word first, hence minor before major: version 1.2 gives 0x00010002.
    // The second half is packed the same way, with the patch number in the high word and the build
    // in the low one.
    EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(ZKTIRN_VERSION_MINOR, ZKTIRN_VERSION_MAJOR)));
    EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MAKELONG(ZKTIRN_VERSION_BUILD, ZKTIRN_VERSION_PATCH)));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    EXPECT_EQ(VersionString(info, "OriginalFilename"), "zktirn64.dll");
    EXPECT_EQ(VersionString(info, "FileVersion"), ZKTIRN_VERSION_STRING);
    EXPECT_EQ(VersionString(info, "ProductVersion"), ZKTIRN_VERSION_STRING);
    EXPECT_FALSE(VersionString(info, "FileDescription").empty());
}

// Both sandboxes are set up before the first load, and the snapshots are taken after the setup
// writes, so a difference at the end can come only from loading, unloading or the thread.
TEST(LoadUnload, ChangesNoRegistryKeyAndNoIniFile) {
    zktest::RegistrySandbox registry;
    zktest::IniSandbox ini;
    registry.CreateKey(zktest::kListKey);
    const std::string setsOn = zktest::Section(zktest::kSetsSection, zktest::Entry(zktest::kSetsKey, "1"));
    ini.Write(zktest::kSetsFile, setsOn);
    const std::string registryBefore = registry.Dump();
    const std::string listingBefore = ini.Listing();

    // Each round gives its reference back before the next load, so that attach and detach can run
    // again instead of the reference count merely rising.
    for (int round = 0; round < 3; ++round) {
        HMODULE dll = LoadLibraryA("zktirn64.dll");
        ASSERT_NE(dll, nullptr) << GetLastError();
        EXPECT_TRUE(FreeLibrary(dll));
    }
    // Thread attach and detach notifications too.
    HMODULE dll = LoadLibraryA("zktirn64.dll");
    ASSERT_NE(dll, nullptr);
    // The thread does nothing itself; starting and ending it while the DLL is loaded is what sends
    // the notifications. The wait keeps FreeLibrary from running before the thread has ended.
    HANDLE thread = CreateThread(nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_TRUE(FreeLibrary(dll));

    EXPECT_EQ(registry.Dump(), registryBefore);
    EXPECT_EQ(ini.Listing(), listingBefore);
    // A file that has vanished reads as empty here and so fails the comparison rather than being
    // skipped.
    EXPECT_EQ(ini.Read(zktest::kSetsFile).value_or(""), setsOn);
}

}  // namespace
