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

bool StartsWithIgnoringCase(std::wstring_view text, std::wstring_view start) {
    const std::wstring_view head = text.substr(0, start.size());
    return head.size() == start.size() &&
           CompareStringOrdinal(head.data(), static_cast<int>(head.size()), start.data(),
                                static_cast<int>(start.size()), TRUE) == CSTR_EQUAL;
}

// The end of \\server\share\ in a path whose server name starts at `server`.
std::size_t ShareRootEnd(std::wstring_view path, std::size_t server) {
    const std::size_t share = path.find_first_of(L"\\/", server);
    if (share == std::wstring_view::npos) return path.size();
    const std::size_t end = path.find_first_of(L"\\/", share + 1);
    return end == std::wstring_view::npos ? path.size() : end + 1;
}

// The length of a full path's root with its separator: C:\, \\?\C:\,
// \\server\share\, \\?\UNC\server\share\.
std::size_t RootLength(std::wstring_view full) {
    if (StartsWithIgnoringCase(full, kLongUncPrefix)) return ShareRootEnd(full, kLongUncPrefix.size());
    if (full.starts_with(kLongPrefix)) {
        const std::wstring_view rest = full.substr(kLongPrefix.size());
        return IsDriveForm(rest) ? kLongPrefix.size() + 3 : 0;
    }
    if (IsDriveForm(full)) return 3;
    return full.starts_with(kUncPrefix) ? ShareRootEnd(full, kUncPrefix.size()) : 0;
}

// A file on a drive or a share. \\.\ reaches devices; of the \\?\ forms only
// \\?\C:\ and \\?\UNC\ are such files, the others (\\?\GLOBALROOT\...,
// \\?\Volume{...}\...) reach the object namespace.
bool NamesDiskFile(std::wstring_view full) {
    if (full.starts_with(kDevicePrefix)) return false;
    if (!full.starts_with(kLongPrefix)) return true;
    return IsDriveForm(full.substr(kLongPrefix.size())) || StartsWithIgnoringCase(full, kLongUncPrefix);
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
    if (!NamesDiskFile(full) || HasTrimmedPart(full)) return std::nullopt;
    if (full.size() < kPlainPathLimit || full.starts_with(kLongPrefix)) return full;
    if (full.starts_with(kUncPrefix)) return std::wstring(kLongUncPrefix) + full.substr(kUncPrefix.size());
    return std::wstring(kLongPrefix) + full;
}

bool HasTrimmedPart(std::wstring_view path) {
    for (std::size_t i = 0; i < path.size(); ++i) {
        const bool partEnds = i + 1 == path.size() || IsSeparator(path[i + 1]);
        if (partEnds && (path[i] == L' ' || path[i] == L'.')) return true;
    }
    return false;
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
    forms.key = PathKey(forms.full);
    forms.nt = NtPathOf(forms.full);
    forms.folder = ParentFolder(forms.full);
    forms.folderNt = NtPathOf(forms.folder);
    return forms;
}

std::wstring ParentFolder(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return std::wstring();
    const std::size_t root = RootLength(path);
    return path.substr(0, slash < root ? root : slash);
}

std::wstring_view LeafName(std::wstring_view path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

std::wstring ChildPath(const std::wstring& folder, std::wstring_view name) {
    std::wstring path = folder;
    if (path.empty() || !IsSeparator(path.back())) path += L'\\';
    path += name;
    return path;
}

std::wstring PathKey(std::wstring path) {
    if (path.starts_with(kLongPrefix)) path.erase(0, kLongPrefix.size());
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

std::wstring NtPathOf(const std::wstring& fullPath) {
    // \\?\C:\x and \\?\UNC\s\x differ from the NT form only in the prefix.
    if (fullPath.starts_with(kLongPrefix)) return std::wstring(kNtPrefix) + fullPath.substr(kLongPrefix.size());
    if (fullPath.starts_with(kUncPrefix)) return std::wstring(kNtUncPrefix) + fullPath.substr(kUncPrefix.size());
    return std::wstring(kNtPrefix) + fullPath;
}

bool EqualIgnoringCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() &&
           CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
               CSTR_EQUAL;
}

}  // namespace zksupt
