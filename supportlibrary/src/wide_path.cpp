#include "wide_path.h"

#include <windows.h>

#include <climits>

#include "reserved_names.h"

namespace zksupt {
namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";
constexpr std::wstring_view kUncPrefix = L"\\\\";
constexpr std::wstring_view kNtPrefix = L"\\??\\";
constexpr std::wstring_view kNtUncPrefix = L"\\??\\UNC\\";
// CreateDirectoryW takes at most MAX_PATH - 12 characters in the plain form,
// and the temporary file's name is longer than the INI file's: switch to the
// long form before that.
constexpr std::size_t kPlainPathLimit = MAX_PATH - 12 - kTemporaryNameLength;

std::optional<std::wstring> ConvertToWide(std::string_view text) {
    if (text.empty()) return std::wstring();
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const int length = static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (needed <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), needed) != needed)
        return std::nullopt;
    return wide;
}

std::optional<std::string> ConvertToAnsi(std::wstring_view text) {
    if (text.empty()) return std::string();
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const int length = static_cast<int>(text.size());
    // With UTF-8 as the ANSI code page neither the best-fit flag nor the
    // default-character report is allowed; every character has an exact
    // UTF-8 form there, and the caller's round trip still checks it.
    const bool utf8 = GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* const report = utf8 ? nullptr : &usedDefault;
    const int needed = WideCharToMultiByte(CP_ACP, flags, text.data(), length, nullptr, 0, nullptr, report);
    if (needed <= 0 || usedDefault) return std::nullopt;
    std::string ansi(static_cast<std::size_t>(needed), '\0');
    if (WideCharToMultiByte(CP_ACP, flags, text.data(), length, ansi.data(), needed, nullptr, report) != needed ||
        usedDefault)
        return std::nullopt;
    return ansi;
}

template <typename Char>
bool IsSeparator(Char c) {
    return c == Char('\\') || c == Char('/');
}

template <typename Char>
bool IsDriveLetter(Char c) {
    return (c >= Char('A') && c <= Char('Z')) || (c >= Char('a') && c <= Char('z'));
}

bool IsDriveForm(std::wstring_view path) {
    return path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == L':' && path[2] == L'\\';
}

// A file on a drive or a share. \\.\ reaches devices; of the \\?\ forms only
// \\?\C:\ and \\?\UNC\ are such files, the others (\\?\GLOBALROOT\...,
// \\?\Volume{...}\...) reach the object namespace.
bool NamesDiskFile(std::wstring_view full) {
    if (full.starts_with(kDevicePrefix)) return false;
    if (!full.starts_with(kLongPrefix)) return true;
    if (IsDriveForm(full.substr(kLongPrefix.size()))) return true;
    const std::wstring_view unc = full.substr(0, kLongUncPrefix.size());
    return unc.size() == kLongUncPrefix.size() &&
           CompareStringOrdinal(unc.data(), static_cast<int>(unc.size()), kLongUncPrefix.data(),
                                static_cast<int>(kLongUncPrefix.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

std::optional<std::wstring> WideFromAnsi(std::string_view text) {
    std::optional<std::wstring> wide = ConvertToWide(text);
    if (!wide || ConvertToAnsi(*wide) != text) return std::nullopt;
    return wide;
}

std::optional<std::string> AnsiFromWide(std::wstring_view text) {
    std::optional<std::string> ansi = ConvertToAnsi(text);
    if (!ansi || ConvertToWide(*ansi) != text) return std::nullopt;
    return ansi;
}

std::optional<std::wstring> FullWidePath(const char* ansiPath) {
    const std::optional<std::wstring> wide = WideFromAnsi(ansiPath);
    if (!wide || wide->empty()) return std::nullopt;
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFullPathNameW(wide->c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (n == 0) return std::nullopt;
        if (n < full.size()) {
            full.resize(n);
            break;
        }
        full.resize(n);
    }
    // "C:\x\COM1" comes back as \\.\COM1 here.
    if (!NamesDiskFile(full)) return std::nullopt;
    if (full.size() < kPlainPathLimit || full.starts_with(kLongPrefix)) return full;
    if (full.starts_with(kUncPrefix)) return std::wstring(kLongUncPrefix) + full.substr(kUncPrefix.size());
    return std::wstring(kLongPrefix) + full;
}

bool IsFullyQualified(std::string_view ansiPath) {
    // Only ASCII bytes are looked at, and no lead byte of a double-byte code
    // page comes before them: they are the characters they look like.
    if (ansiPath.size() >= 3 && IsDriveLetter(ansiPath[0]) && ansiPath[1] == ':' && IsSeparator(ansiPath[2]))
        return true;
    return ansiPath.size() >= 2 && IsSeparator(ansiPath[0]) && IsSeparator(ansiPath[1]);
}

std::optional<PathForms> PathFormsOf(const char* ansiPath) {
    std::optional<std::wstring> full = FullWidePath(ansiPath);
    if (!full) return std::nullopt;
    PathForms forms{std::move(*full), {}, {}, {}, {}};
    forms.folded = FoldPath(forms.full);
    forms.nt = NtPathOf(forms.full);
    forms.folder = ParentFolder(forms.full);
    forms.folderNt = NtPathOf(forms.folder);
    return forms;
}

std::wstring ParentFolder(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring FoldPath(std::wstring path) {
    if (path.starts_with(kLongPrefix)) path.erase(0, kLongPrefix.size());
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    if (!path.empty()) {
        const int n = static_cast<int>(path.size());
        LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, path.data(), n, path.data(), n);
    }
    return path;
}

std::wstring NtPathOf(const std::wstring& fullPath) {
    // \\?\C:\x and \\?\UNC\s\x differ from the NT form only in the prefix.
    if (fullPath.starts_with(kLongPrefix)) return std::wstring(kNtPrefix) + fullPath.substr(kLongPrefix.size());
    if (fullPath.starts_with(kUncPrefix)) return std::wstring(kNtUncPrefix) + fullPath.substr(kUncPrefix.size());
    return std::wstring(kNtPrefix) + fullPath;
}

}  // namespace zksupt
