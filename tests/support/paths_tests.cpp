// Where product 34, path type 64 and "ini" put a file, and which names are
// refused: outside input never chooses the folder or a device.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "ini_sandbox.h"
#include "registry_sandbox.h"
#include "support_fixture.h"
#include "zksupt.h"

namespace {

constexpr char kRootKey[] = "SOFTWARE\\Quor Computer Corporation\\Kelvatrone\\Mirelstack\\Support";
constexpr char kRootValue[] = "DataRoot";

struct FreeWithSupportLibrary {
    void operator()(char* p) const { SMFreeMem(p); }
};

std::optional<std::string> MakePath(int32_t product, int32_t type, const char* extension, const char* name) {
    std::unique_ptr<char, FreeWithSupportLibrary> path(SMMakePathFileNameByPIDAndType(product, type, extension, name));
    if (!path) return std::nullopt;
    return std::string(path.get());
}

std::optional<std::string> IniPath(const char* name) { return MakePath(34, 64, "ini", name); }

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        char old[32768];
        const DWORD n = GetEnvironmentVariableA(name, old, sizeof old);
        if (n > 0 && n < sizeof old) old_ = std::string(old, n);
        SetEnvironmentVariableA(name, value);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() { SetEnvironmentVariableA(name_, old_ ? old_->c_str() : nullptr); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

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
    };
    zktest::IniSandbox ini;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name ? zktest::Show(c.name) : "(null)");
        const std::optional<std::string> path = IniPath(c.name);
        EXPECT_EQ(path.has_value(), c.accepted);
        if (c.accepted && path) {
            EXPECT_EQ(*path, ini.PathOf(c.name));
        }
    }
}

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
    ScopedEnvironment programData("ProgramData", "C:\\ProgramData");

    registry.SetString(kRootKey, kRootValue, "C:\\From\\Registry");
    {
        ScopedEnvironment root("ZKSUPT_ROOT", "D:\\From\\Environment\\");
        EXPECT_EQ(IniPath("f.ini"), "D:\\From\\Environment\\ini\\f.ini");
    }
    {
        ScopedEnvironment root("ZKSUPT_ROOT", nullptr);
        EXPECT_EQ(IniPath("f.ini"), "C:\\From\\Registry\\ini\\f.ini");

        const char expandable[] = "%ProgramData%\\Expanded";
        registry.SetValue(kRootKey, kRootValue, REG_EXPAND_SZ, expandable, sizeof expandable);
        EXPECT_EQ(IniPath("f.ini"), "C:\\ProgramData\\Expanded\\ini\\f.ini");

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
    for (const char* root : {"relative\\dir", "\\rooted\\only", "C:drive-relative", "C:", "\\\\\\x", ".\\x"}) {
        SCOPED_TRACE(root);
        {
            ScopedEnvironment env("ZKSUPT_ROOT", root);
            EXPECT_EQ(IniPath("f.ini"), std::nullopt);
        }
        ScopedEnvironment env("ZKSUPT_ROOT", nullptr);
        registry.SetString(kRootKey, kRootValue, root);
        EXPECT_EQ(IniPath("f.ini"), std::nullopt);
    }
}

}  // namespace
