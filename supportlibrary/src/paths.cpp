// Where the agent's files live. Only product 34, path type 64 and the
// extension "ini" are known: <root>\ini\<fileName>. The file name comes from
// outside, so it must be a bare name that cannot reach another folder or a
// device.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "ini_text.h"
#include "reserved_names.h"
#include "wide_path.h"
#include "zksupt.h"

namespace {

constexpr std::string_view kIniExtension = "ini";
constexpr std::string_view kIniFolder = "\\ini\\";
constexpr std::size_t kMaxFileNameLength = 64;
constexpr wchar_t kRootVariable[] = L"ZKSUPT_ROOT";
constexpr wchar_t kRootKey[] = L"SOFTWARE\\Quor Computer Corporation\\Kelvatrone\\Mirelstack\\Support";
constexpr wchar_t kRootValue[] = L"DataRoot";
constexpr wchar_t kProgramDataVariable[] = L"ProgramData";
constexpr std::wstring_view kDefaultRootBelowProgramData = L"\\Quor Computer Corporation\\Kelvatrone\\Mirelstack";
// A longer root is refused: with the INI folder, a file name and the
// temporary file's name it must stay within the longest path Windows takes.
constexpr std::size_t kMaxRootLength = 32000;
// Characters no folder name holds; ':' only after a drive letter.
constexpr std::wstring_view kForbiddenRootChars = L"<>\"|?*:";

constexpr std::string_view kForbiddenNameChars = "<>:\"/\\|?*";

// Names Windows opens as devices, with or without an extension. The
// superscript digits are those of code page 1252, which Windows also
// reserves after COM and LPT.
constexpr std::array<std::string_view, 6> kDeviceNames{"con", "prn", "aux", "nul", "conin$", "conout$"};
constexpr std::array<std::string_view, 2> kNumberedDevices{"com", "lpt"};
constexpr std::string_view kDeviceDigits = "123456789\xB9\xB2\xB3";

bool IsDeviceName(std::string_view name) {
    // "CON.ini" and "CON .ini" open the console too.
    const std::string_view base = zkini::TrimRight(name.substr(0, name.find('.')));
    for (const auto device : kDeviceNames)
        if (zkini::EqualsIgnoreAsciiCase(base, device)) return true;
    if (base.size() != 4 || kDeviceDigits.find(base[3]) == std::string_view::npos) return false;
    for (const auto device : kNumberedDevices)
        if (zkini::EqualsIgnoreAsciiCase(base.substr(0, 3), device)) return true;
    return false;
}

bool IsBareFileName(const char* fileName) {
    if (fileName == nullptr) return false;
    const std::string_view name(fileName, strnlen(fileName, kMaxFileNameLength + 1));
    if (name.empty() || name.size() > kMaxFileNameLength) return false;
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || kForbiddenNameChars.find(c) != std::string_view::npos) return false;
    if (name.find("..") != std::string_view::npos) return false;
    if (name.back() == '.' || name.back() == ' ') return false;
    // The library's own lock and temporary files are no INI files, and a
    // name that does not convert exactly would reach another file.
    if (zksupt::IsReservedName(name) || !zksupt::WideFromAnsi(name)) return false;
    return !IsDeviceName(name);
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The length of "C:\" or of "\\server\share" at the start, or 0: a relative
// root would make the files move with the current folder, and \\.\ and
// \\?\ roots (devices, \\?\GLOBALROOT) reach past the file system's names.
std::size_t RootPrefixLength(std::wstring_view root) {
    if (root.size() >= 3 && IsAsciiLetter(root[0]) && root[1] == L':' && IsSeparator(root[2])) return 3;
    if (root.size() < 3 || !IsSeparator(root[0]) || !IsSeparator(root[1])) return 0;
    const std::size_t serverEnd = root.find_first_of(L"\\/", 2);
    if (serverEnd == std::wstring_view::npos || serverEnd == 2) return 0;
    const std::wstring_view server = root.substr(2, serverEnd - 2);
    if (server == L"." || server == L"?") return 0;
    const std::size_t shareEnd = std::min(root.find_first_of(L"\\/", serverEnd + 1), root.size());
    return shareEnd > serverEnd + 1 ? shareEnd : 0;
}

// Exactly the folder configured, or nothing: a drive or share form, no
// character a folder name cannot hold, no folder name that reads and writes
// would take for two (zksupt::HasTrimmedPart), and no wider than the limit.
bool IsUsableRoot(std::wstring_view root) {
    if (root.size() > kMaxRootLength || zksupt::HasTrimmedPart(root)) return false;
    const std::size_t prefix = RootPrefixLength(root);
    if (prefix == 0) return false;
    const bool drive = root[1] == L':';
    for (std::size_t i = 0; i < root.size(); ++i) {
        const wchar_t c = root[i];
        if (c < 0x20 || (kForbiddenRootChars.find(c) != std::wstring_view::npos && !(drive && i == 1))) return false;
    }
    return true;
}

// A root setting as found: absent (look further), or present with a value
// (which may still turn out unusable), or present but unreadable.
enum class Found { Absent, Value, Unusable };
struct Setting {
    Found found = Found::Absent;
    std::wstring value;
};

// An environment variable; an empty one counts as absent.
Setting EnvironmentValue(const wchar_t* name) {
    std::wstring value(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) return {};
        if (n < value.size()) {
            value.resize(n);
            return {Found::Value, std::move(value)};
        }
        value.resize(n);
    }
}

// DataRoot. A value of another type than REG_SZ or REG_EXPAND_SZ, a longer
// one than a root may be, or one that cannot be read is unusable; an empty
// string counts as absent, as an empty variable does.
Setting RegistryRoot() {
    DWORD type = REG_NONE;
    DWORD size = 0;
    LSTATUS status = RegGetValueW(HKEY_LOCAL_MACHINE, kRootKey, kRootValue, RRF_RT_ANY | RRF_NOEXPAND, &type,
                                  nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) return {};
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {Found::Unusable, {}};
    std::wstring value;
    do {
        if (size / sizeof(wchar_t) > kMaxRootLength + 1) return {Found::Unusable, {}};
        value.resize(size / sizeof(wchar_t) + 1);
        size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        // Asked for as REG_SZ, a REG_EXPAND_SZ value comes expanded.
        status = RegGetValueW(HKEY_LOCAL_MACHINE, kRootKey, kRootValue, RRF_RT_REG_SZ, nullptr, value.data(), &size);
    } while (status == ERROR_MORE_DATA);
    if (status != ERROR_SUCCESS) return {Found::Unusable, {}};
    value.resize(wcsnlen(value.c_str(), value.size()));
    if (value.empty()) return {};
    return {Found::Value, std::move(value)};
}

// The configured root, in the documented order of precedence; nothing when
// the first setting present is unusable: never silently another folder.
std::optional<std::wstring> DataRoot() {
    Setting root = EnvironmentValue(kRootVariable);
    if (root.found == Found::Absent) root = RegistryRoot();
    if (root.found == Found::Absent) {
        root = EnvironmentValue(kProgramDataVariable);
        root.value += kDefaultRootBelowProgramData;
    }
    if (root.found != Found::Value || !IsUsableRoot(root.value)) return std::nullopt;
    return std::move(root.value);
}

char* CopyToBlock(const std::string& text) {
    auto* block = static_cast<char*>(SMAllocMem(static_cast<uint32_t>(text.size() + 1)));
    if (block != nullptr) std::memcpy(block, text.c_str(), text.size() + 1);
    return block;
}

char* MakeIniPath(int32_t productId, int32_t pathType, const char* extension, const char* fileName) {
    if (productId != SM_PRODUCT_AGENT || pathType != SM_PATH_TYPE_DATA || extension == nullptr ||
        !zkini::EqualsIgnoreAsciiCase(extension, kIniExtension) || !IsBareFileName(fileName))
        return nullptr;
    std::optional<std::wstring> root = DataRoot();
    if (!root) return nullptr;
    while (IsSeparator(root->back())) root->pop_back();
    // The char* contract: the root in the ANSI code page, exactly.
    const std::optional<std::string> ansiRoot = zksupt::AnsiFromWide(*root);
    if (!ansiRoot) return nullptr;
    return CopyToBlock(*ansiRoot + std::string(kIniFolder) + fileName);
}

}  // namespace

extern "C" char* SMMakePathFileNameByPIDAndType(int32_t productId, int32_t pathType, const char* extension,
                                                const char* fileName) {
    try {
        return MakeIniPath(productId, pathType, extension, fileName);
    } catch (...) {
        return nullptr;
    }
}
