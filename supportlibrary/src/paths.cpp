// Where the agent's files live. Only product 34, path type 64 and the
// extension "ini" are known: <root>\ini\<fileName>. The file name comes from
// outside, so it must be a bare name that cannot reach another folder or a
// device.
#include <windows.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "ini_text.h"
#include "zksupt.h"

namespace {

constexpr std::string_view kIniExtension = "ini";
constexpr std::string_view kIniFolder = "\\ini\\";
constexpr std::size_t kMaxFileNameLength = 64;
constexpr char kRootVariable[] = "ZKSUPT_ROOT";
constexpr char kRootKey[] = "SOFTWARE\\Quor Computer Corporation\\Kelvatrone\\Mirelstack\\Support";
constexpr char kRootValue[] = "DataRoot";
constexpr char kProgramDataVariable[] = "ProgramData";
constexpr std::string_view kDefaultRootBelowProgramData = "\\Quor Computer Corporation\\Kelvatrone\\Mirelstack";
// A root longer than this is not taken from the environment or the registry.
constexpr DWORD kMaxRootLength = 32767;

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
    return !IsDeviceName(name);
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "C:\..." or "\\server\share...": a relative root would make the files move
// with the current folder.
bool IsAbsoluteRoot(std::string_view root) {
    const bool drive = root.size() >= 3 && ((root[0] >= 'A' && root[0] <= 'Z') || (root[0] >= 'a' && root[0] <= 'z')) &&
                       root[1] == ':' && IsSeparator(root[2]);
    const bool unc = root.size() >= 3 && IsSeparator(root[0]) && IsSeparator(root[1]) && !IsSeparator(root[2]);
    return drive || unc;
}

std::optional<std::string> EnvironmentValue(const char* name) {
    std::string value(MAX_PATH, '\0');
    DWORD n = GetEnvironmentVariableA(name, value.data(), static_cast<DWORD>(value.size()));
    if (n >= value.size() && n <= kMaxRootLength) {
        value.resize(n);
        n = GetEnvironmentVariableA(name, value.data(), static_cast<DWORD>(value.size()));
    }
    if (n == 0 || n >= value.size()) return std::nullopt;
    value.resize(n);
    return value;
}

std::optional<std::string> RegistryRoot() {
    DWORD size = 0;
    constexpr DWORD kFlags = RRF_RT_REG_SZ;  // REG_EXPAND_SZ is expanded and accepted too
    if (RegGetValueA(HKEY_LOCAL_MACHINE, kRootKey, kRootValue, kFlags, nullptr, nullptr, &size) != ERROR_SUCCESS ||
        size <= 1 || size > kMaxRootLength)
        return std::nullopt;
    std::string value(size, '\0');
    if (RegGetValueA(HKEY_LOCAL_MACHINE, kRootKey, kRootValue, kFlags, nullptr, value.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    value.resize(strnlen(value.c_str(), value.size()));
    if (value.empty()) return std::nullopt;
    return value;
}

// The configured root, in the documented order of precedence.
std::optional<std::string> DataRoot() {
    if (auto fromEnvironment = EnvironmentValue(kRootVariable)) return fromEnvironment;
    if (auto fromRegistry = RegistryRoot()) return fromRegistry;
    if (auto programData = EnvironmentValue(kProgramDataVariable))
        return *programData + std::string(kDefaultRootBelowProgramData);
    return std::nullopt;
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
    std::optional<std::string> root = DataRoot();
    if (!root || !IsAbsoluteRoot(*root)) return nullptr;
    while (IsSeparator(root->back())) root->pop_back();
    return CopyToBlock(*root + std::string(kIniFolder) + fileName);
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
