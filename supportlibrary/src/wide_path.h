// Paths come in as ANSI text and go to the wide-character file functions,
// fully qualified, so that a file has one name for the lock and the rename.
// Text crosses between the ANSI code page and UTF-16 only exactly: a
// best-fit conversion would turn a fullwidth backslash into a separator and
// "Ω" into "O", and so reach a folder nobody named.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zksupt {

// The ANSI text in UTF-16, or nothing when it does not convert, or would not
// convert back to the same bytes.
std::optional<std::wstring> WideFromAnsi(std::string_view text);

// The UTF-16 text in the ANSI code page, or nothing when a character has no
// exact equivalent there (no best fit, no default character).
std::optional<std::string> AnsiFromWide(std::wstring_view text);

// The fully qualified form of an ANSI path, with the \\?\ prefix when it is
// too long for the plain form; nothing when it cannot be converted or does
// not name a file on a drive or a share (a device such as \\.\COM1, or
// another \\?\ form such as \\?\GLOBALROOT\...).
std::optional<std::wstring> FullWidePath(const char* ansiPath);

// Whether the ANSI path names the same file whatever the current folder and
// drive are (C:\x, \\server\share\x, \\?\C:\x): then FullWidePath's answer
// for it never changes within a process, and can be kept.
bool IsFullyQualified(std::string_view ansiPath);

// The forms of one path that a read needs, worked out together.
struct PathForms {
    std::wstring full;      // as FullWidePath gives it
    std::wstring folded;    // FoldPath(full)
    std::wstring nt;        // NtPathOf(full)
    std::wstring folder;    // ParentFolder(full)
    std::wstring folderNt;  // NtPathOf(folder)
};

// The forms of an ANSI path, or nothing where FullWidePath gives nothing.
std::optional<PathForms> PathFormsOf(const char* ansiPath);

// The folder part of a full path: everything before the last separator.
std::wstring ParentFolder(const std::wstring& path);

// A full path in upper case in the invariant locale, as file names compare
// on Windows, with one kind of separator and without the long-path prefix:
// one spelling for the spellings of one path that differ only so.
std::wstring FoldPath(std::wstring path);

// The NT form (\??\C:\..., \??\UNC\server\...) of a path from FullWidePath,
// for the native calls that take one.
std::wstring NtPathOf(const std::wstring& fullPath);

}  // namespace zksupt
