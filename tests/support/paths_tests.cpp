// Where product 34, path type 64 and "ini" put a file, and which names are
// refused: outside input never chooses the folder or a device.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "child_process.h"
#include "ini_sandbox.h"
#include "registry_sandbox.h"
#include "support_fixture.h"
#include "zksupt.h"

namespace {

// Exercises SMMakePathFileNameByPIDAndType through MakePath and IniPath, which turn its result
// into an optional string, so that a refusal is compared like any other value. The name and
// product tests run under an IniSandbox. The root tests set ZKSUPT_ROOT, ProgramData and the
// registry value themselves, through ScopedEnvironment and RegistrySandbox objects whose lifetimes
// decide which source is present at each call.
constexpr char kRootKey[] = "SOFTWARE\\Quor Computer Corporation\\Kelvatrone\\Mirelstack\\Support";
// Key and value name are narrow for the sandbox's calls; SetWideDataRoot widens the same
// constants, so both ways of storing a root reach one value.
constexpr char kRootValue[] = "DataRoot";

// The path belongs to the support library's allocator, so it goes back through SMFreeMem and not
// through delete. unique_ptr skips the deleter for null, so a refused path frees nothing.
struct FreeWithSupportLibrary {
    void operator()(char* p) const { SMFreeMem(p); }
};

std::optional<std::string> MakePath(int32_t product, int32_t type, const char* extension, const char* name) {
    std::unique_ptr<char, FreeWithSupportLibrary> path(SMMakePathFileNameByPIDAndType(product, type, extension, name));
    if (!path) return std::nullopt;
    // The text is copied here because the library's buffer is released as soon as this function
    // returns.
    return std::string(path.get());
}

std::optional<std::string> IniPath(const char* name) { return MakePath(34, 64, "ini", name); }

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
public:
    ScopedEnvironment(const wchar_t* name, const wchar_t* value) : name_(name) {
        std::wstring old(32768, L'\0');
        const DWORD n = GetEnvironmentVariableW(name, old.data(), static_cast<DWORD>(old.size()));
        // On success n excludes the terminator; if the buffer were too small it would be the size
        // needed, hence the upper bound. With n at 0, old_ stays empty and the destructor removes
        // the variable.
        if (n > 0 && n < old.size()) old_ = old.substr(0, n);
        // A null value removes the variable, which is how the tests make the library look past
        // ZKSUPT_ROOT.
        SetEnvironmentVariableW(name, value);
    }
    // The widened temporaries live until the delegated constructor returns, and that one copies
    // the name, so no pointer outlives its string.
    ScopedEnvironment(const char* name, const char* value)
        : ScopedEnvironment(zktest::Wide(name).c_str(), value ? zktest::Wide(value).c_str() : nullptr) {}
    // A copy would restore the variable a second time, possibly over a value set in between.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    // Objects for the same variable must end in reverse order of creation, as nested scopes do;
    // otherwise an outer value would be put back too early.
    ~ScopedEnvironment() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }

private:
    std::wstring name_;
    std::optional<std::wstring> old_;
};

// DataRoot as a wide REG_SZ, as an administrator's tool would store it.
void SetWideDataRoot(const std::wstring& root) {
    const std::wstring path = zktest::Wide(kRootKey);
    const std::wstring name = zktest::Wide(kRootValue);
    HKEY key = nullptr;
    // A failed ASSERT leaves only this helper, not the calling test, and the key is then neither
    // written nor closed.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The registry counts bytes and the terminator belongs to a REG_SZ: C:\zk is 5 characters, so
    // (5 + 1) * 2 = 12 bytes.
    const auto bytes = static_cast<DWORD>((root.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(root.c_str()), bytes),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Length is tested on both sides of the limit, 64 accepted and 65 refused. Device names are
// refused in either case and with an extension, but only as the whole part before the dot:
// com9.ini fails, while com0.ini, lpt10.ini and console.ini pass. \xB9 is a superscript one in
// code page 1252, which Windows also takes as a COM port digit.
TEST(IniPaths, BareNamesAreAcceptedAndEverythingElseRefused) {
    const std::string longest(64, 'n');
    const std::string tooLong(65, 'n');
    struct Case {
        const char* name;
        bool accepted;
    } cases[] = {
        {"zksndy64.ini", true},
        {"a", true},
        {"with spaces.ini", true},
        {".leading-dot", true},
        {"x.y.z", true},
        {longest.c_str(), true},
        {"console.ini", true},
        {"com0.ini", true},
        {"lpt10.ini", true},
        {"nul_device.ini", true},
        {nullptr, false},
        {"", false},
        {tooLong.c_str(), false},
        {".", false},
        {"..", false},
        {"a..b", false},
        {"..\\x.ini", false},
        {"a\\b.ini", false},
        {"a/b.ini", false},
        {"C:x.ini", false},
        {"c:", false},
        {"NUL", false},
        {"nul.ini", false},
        {"CON", false},
        {"Con.txt", false},
        {"CON .ini", false},
        {"PRN.ini", false},
        {"aux", false},
        {"COM1", false},
        {"com9.ini", false},
        {"COM\xB9.ini", false},
        {"LPT1", false},
        {"lpt5.log", false},
        {"CONIN$", false},
        {"conout$.ini", false},
        {"a<b", false},
        {"a>b", false},
        {"a\"b", false},
        {"a|b", false},
        {"a?b", false},
        {"a*b", false},
        {"a:b", false},
        {"tab\there", false},
        {"bell\x07", false},
        {"trailing.", false},
        {"trailing ", false},
        // The library's own entries in the folder: the lock, temporary files.
        {"~zk.lock", false},
        {"~ZK.LOCK", false},
        {"~zk.0123456789abcdef.tmp", false},
        {"~Zk.anything.ini", false},
        {"zk.lock", true},
        {"a~zk.lock", true},
        {"~zkx.ini", true},
    };
    zktest::IniSandbox ini;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name ? zktest::Show(c.name) : "(null)");
        const std::optional<std::string> path = IniPath(c.name);
        EXPECT_EQ(path.has_value(), c.accepted);
        // EXPECT does not stop the test, so a path wrongly missing must not be dereferenced here.
        if (c.accepted && path) {
            EXPECT_EQ(*path, ini.PathOf(c.name));
        }
    }
}

// Each refused row changes one argument of the accepted triple 34, 64, "ini". The extension
// matches in any letter case but otherwise exactly, so a leading dot or a trailing blank is
// refused.
TEST(IniPaths, OnlyTheAgentsIniFolderIsKnown) {
    struct Case {
        int32_t product;
        int32_t type;
        const char* extension;
        bool known;
    } cases[] = {
        {34, 64, "ini", true},   {34, 64, "INI", true},  {34, 64, "Ini", true},   {33, 64, "ini", false},
        {35, 64, "ini", false},  {-34, 64, "ini", false}, {34, 63, "ini", false}, {34, 0, "ini", false},
        {34, 64, "txt", false},  {34, 64, ".ini", false}, {34, 64, "ini ", false}, {34, 64, "", false},
        {34, 64, nullptr, false},
    };
    zktest::IniSandbox ini;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.product) + "/" + std::to_string(c.type) + "/" +
                     (c.extension ? c.extension : "(null)"));
        EXPECT_EQ(MakePath(c.product, c.type, c.extension, "f.ini").has_value(), c.known);
    }
}

TEST(IniPaths, RootComesFromTheEnvironmentThenTheRegistryThenProgramData) {
    zktest::RegistrySandbox registry;
    // Pinned because both the expansion of %ProgramData% and the default root below depend on it.
    ScopedEnvironment programData("ProgramData", "C:\\ProgramData");

    registry.SetString(kRootKey, kRootValue, "C:\\From\\Registry");
    {
        // The registry value is already set, so this result shows that the environment wins. The
        // trailing backslash must not be doubled before ini.
        ScopedEnvironment root("ZKSUPT_ROOT", "D:\\From\\Environment\\");
        EXPECT_EQ(IniPath("f.ini"), "D:\\From\\Environment\\ini\\f.ini");
    }
    {
        ScopedEnvironment root("ZKSUPT_ROOT", nullptr);
        EXPECT_EQ(IniPath("f.ini"), "C:\\From\\Registry\\ini\\f.ini");

        // An array and not a pointer, so that sizeof gives the 22 characters plus the terminator,
        // 23 bytes.
        const char expandable[] = "%ProgramData%\\Expanded";
        registry.SetValue(kRootKey, kRootValue, REG_EXPAND_SZ, expandable, sizeof expandable);
        EXPECT_EQ(IniPath("f.ini"), "C:\\ProgramData\\Expanded\\ini\\f.ini");

        // Both trailing backslashes are dropped, while the leading pair that marks a network path
        // stays.
        registry.SetString(kRootKey, kRootValue, "\\\\server\\share\\root\\\\");
        EXPECT_EQ(IniPath("f.ini"), "\\\\server\\share\\root\\ini\\f.ini");

        registry.SetString(kRootKey, kRootValue, "");
        EXPECT_EQ(IniPath("f.ini"),
                  "C:\\ProgramData\\Quor Computer Corporation\\Kelvatrone\\Mirelstack\\ini\\f.ini");

        registry.DeleteValue(kRootKey, kRootValue);
        EXPECT_EQ(IniPath("f.ini"),
                  "C:\\ProgramData\\Quor Computer Corporation\\Kelvatrone\\Mirelstack\\ini\\f.ini");
    }
}

TEST(IniPaths, RootThatIsNotAbsoluteGivesNoPath) {
    zktest::RegistrySandbox registry;
    // Several of these would depend on the process's current drive or folder: \rooted\only on the
    // drive, C:drive-relative on the folder of drive C.
    for (const char* root : {"relative\\dir", "\\rooted\\only", "C:drive-relative", "C:", "\\\\\\x", ".\\x"}) {
        SCOPED_TRACE(root);
        {
            ScopedEnvironment env("ZKSUPT_ROOT", root);
            EXPECT_EQ(IniPath("f.ini"), std::nullopt);
        }
        // The inner scope has ended, so the variable is removed here and the same root is now
        // tried from the registry alone.
        ScopedEnvironment env("ZKSUPT_ROOT", nullptr);
        registry.SetString(kRootKey, kRootValue, root);
        EXPECT_EQ(IniPath("f.ini"), std::nullopt);
    }
}

// A root is used exactly as configured or not at all: text outside the ANSI
// code page would be best-fitted into another folder ("＼" into "\\", "Ω"
// into "O"), device and \\?\ forms reach past the file system's names, and a
// folder name with a trailing space or dot is not one folder.
TEST(IniPaths, RootsThatCannotBeUsedExactlyGiveNoPath) {
    ASSERT_EQ(GetACP(), 1252u) << "the cases below assume code page 1252";
    const struct {
        const wchar_t* root;
        const char* path;  // null: no path
    } cases[] = {
        {L"C:\\zk\\a\uFF3C..\uFF3C..\uFF3Coutside", nullptr},
        {L"C:\\zk\\greek-\u03A9", nullptr},
        {L"C:\\zk\\\u65E5\u672C", nullptr},
        {L"C:\\zk\\caf\u00E9", "C:\\zk\\caf\xE9\\ini\\f.ini"},
        {L"\\\\server\\share", "\\\\server\\share\\ini\\f.ini"},
        {L"\\\\.\\C:\\zk", nullptr},
        {L"\\\\?\\C:\\zk", nullptr},
        {L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\zk", nullptr},
        {L"\\\\.\\COM1", nullptr},
        {L"//./C:/zk", nullptr},
        {L"\\\\server", nullptr},
        {L"\\\\server\\", nullptr},
        {L"C:\\zk:stream", nullptr},
        {L"C:\\zk\\a|b", nullptr},
        {L"C:\\zk\\a*b", nullptr},
        {L"C:\\zk\\a\x01b", nullptr},
        // A folder name that Win32 trims when the folder is opened on its
        // own: reads and writes would take it for two folders.
        {L"C:\\zk \\root", nullptr},
        {L"C:\\zk\\root.", nullptr},
        {L"C:\\zk\\root.\\", nullptr},
        {L"C:\\zk\\.\\root", nullptr},
        {L"C:\\zk\\.root", "C:\\zk\\.root\\ini\\f.ini"},
    };
    zktest::RegistrySandbox registry;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        const std::optional<std::string> expected = c.path ? std::optional<std::string>(c.path) : std::nullopt;
        {
            ScopedEnvironment root(L"ZKSUPT_ROOT", c.root);
            EXPECT_EQ(IniPath("f.ini"), expected) << "from the environment";
        }
        ScopedEnvironment root(L"ZKSUPT_ROOT", nullptr);
        SetWideDataRoot(c.root);
        EXPECT_EQ(IniPath("f.ini"), expected) << "from the registry";
    }
}

// A DataRoot that is there but unusable gives no path, never the default.
TEST(IniPaths, DataRootOfTheWrongTypeOrTooLongGivesNoPath) {
    zktest::RegistrySandbox registry;
    // With a usable default in place, a missing path means that the value was refused and not that
    // there was nothing to fall back on.
    ScopedEnvironment programData("ProgramData", "C:\\ProgramData");
    ScopedEnvironment root("ZKSUPT_ROOT", nullptr);
    const DWORD number = 1;
    const char multi[] = "C:\\a\0C:\\b\0";
    // The text would be a valid root as a string, so only the type can be the reason for refusal.
    const char binary[] = "C:\\zk";
    const struct {
        const char* what;
        DWORD type;
        const void* data;
        DWORD size;
    } wrongTypes[] = {
        {"REG_DWORD", REG_DWORD, &number, sizeof number},
        {"REG_MULTI_SZ", REG_MULTI_SZ, multi, sizeof multi},
        {"REG_BINARY", REG_BINARY, binary, sizeof binary},
    };
    for (const auto& c : wrongTypes) {
        SCOPED_TRACE(c.what);
        registry.SetValue(kRootKey, kRootValue, c.type, c.data, c.size);
        EXPECT_EQ(IniPath("f.ini"), std::nullopt);
    }
    // The longest root allowed is 32,000 characters.
    const std::string longest = "C:\\" + std::string(32000 - 3, 'a');
    registry.SetString(kRootKey, kRootValue, longest);
    EXPECT_EQ(IniPath("f.ini"), longest + "\\ini\\f.ini");
    registry.SetString(kRootKey, kRootValue, longest + "a");
    EXPECT_EQ(IniPath("f.ini"), std::nullopt);
    // With the value gone, the 32,001-character root in the environment is the only one
    // configured, and it too must not give way to the default.
    registry.DeleteValue(kRootKey, kRootValue);
    ScopedEnvironment tooLong("ZKSUPT_ROOT", (longest + "a").c_str());
    EXPECT_EQ(IniPath("f.ini"), std::nullopt);
}

}  // namespace
