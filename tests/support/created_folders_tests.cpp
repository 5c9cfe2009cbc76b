// The folders a write creates for the data root: what rights it asks for,
// seen in the security attributes it hands CreateDirectoryW (Wine keeps of
// a DACL only what Unix mode bits can say, so the request is what shows
// it), and that a path which cannot be made creates nothing at all.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "iat_patch.h"
#include "support_fixture.h"
#include "zksupt.h"

namespace {

// SYSTEM and Administrators full control, Users read and execute, not
// inherited from the folder above, and passed on to what is made inside.
constexpr wchar_t kExpectedRights[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)";

HMODULE SupportDll() { return GetModuleHandleA("zksupt64.dll"); }

struct Creation {
    std::wstring folder;
    std::wstring rights;  // the DACL asked for, as SDDL; empty: none asked for
};

std::mutex g_mutex;
std::vector<Creation> g_created;
decltype(&CreateDirectoryW) g_realCreateDirectory = nullptr;

std::wstring DaclAsText(PSECURITY_DESCRIPTOR descriptor) {
    wchar_t* text = nullptr;
    if (descriptor == nullptr ||
        !ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                              &text, nullptr))
        return {};
    std::wstring sddl(text);
    LocalFree(text);
    return sddl;
}

// The expected rights in the same spelling as a captured descriptor.
std::wstring Canonical(const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) return {};
    std::wstring text = DaclAsText(descriptor);
    LocalFree(descriptor);
    return text;
}

BOOL WINAPI CapturingCreateDirectory(LPCWSTR name, LPSECURITY_ATTRIBUTES security) {
    {
        std::lock_guard lock(g_mutex);
        g_created.push_back({name, DaclAsText(security != nullptr ? security->lpSecurityDescriptor : nullptr)});
    }
    return g_realCreateDirectory(name, security);
}

class CreatedFolders : public zktest::SupportTest {
protected:
    void SetUp() override {
        ASSERT_NE(SupportDll(), nullptr);
        g_realCreateDirectory = patch_.original<decltype(&CreateDirectoryW)>();
        g_created.clear();
    }

    static int32_t WriteAt(const std::string& path) {
        return SMWriteINIPathFileValue("s", "k", SM_INI_TYPE_TEXT, "v", 2, path.c_str(), SM_INI_PROFILE_QUOTES);
    }

    zktest::ImportPatch patch_{SupportDll(), zktest::kKernel32Dll, "CreateDirectoryW", &CapturingCreateDirectory};
};

TEST_F(CreatedFolders, AreClosedToOrdinaryUsersAndExistingOnesAreUsedAsTheyAre) {
    const std::wstring expected = Canonical(kExpectedRights);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(WriteAt(ini_.root() + "\\data\\ini\\t.ini"), SM_STATUS_OK);
    ASSERT_EQ(g_created.size(), 2u) << "the root's folder and its INI folder";
    EXPECT_TRUE(g_created[0].folder.ends_with(L"\\data"));
    EXPECT_TRUE(g_created[1].folder.ends_with(L"\\data\\ini"));
    for (const Creation& c : g_created) {
        EXPECT_EQ(c.rights, expected) << zktest::Show(std::string(c.folder.begin(), c.folder.end()));
    }

    // Folders that are there, whatever their rights (the installer's win).
    g_created.clear();
    ASSERT_EQ(WriteAt(ini_.root() + "\\data\\ini\\u.ini"), SM_STATUS_OK);
    Put("[s]\r\n");
    EXPECT_EQ(WriteText("s", "k", "v"), SM_STATUS_OK);
    EXPECT_TRUE(g_created.empty());
}

// A device name on the way (C:\zk\COM1 reaches a serial port): refused
// before the first folder is made, not after the ones above it.
TEST_F(CreatedFolders, PathThatCannotBeMadeCreatesNothing) {
    for (const char* device : {"COM1", "nul", "LPT2.ini"}) {
        SCOPED_TRACE(device);
        g_created.clear();
        const std::string zk = ini_.root() + "\\zk";
        EXPECT_EQ(WriteAt(zk + "\\" + device + "\\ini\\t.ini"), SM_STATUS_NO_FILE);
        EXPECT_TRUE(g_created.empty());
        EXPECT_EQ(GetFileAttributesA(zk.c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

}  // namespace
