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
// too long for the plain form; nothing when it cannot be converted, does
// not name a file on a drive or a share (a device such as \\.\COM1, or
// another \\?\ form such as \\?\GLOBALROOT\...), or has a trimmed part
// (HasTrimmedPart). A drive-relative path (C:x.ini) is resolved as Windows
// resolves it, against the drive's current folder.
std::optional<std::wstring> FullWidePath(const char* ansiPath);

// Whether a folder or file name in the path ends in a space or a dot. Win32
// drops those from the last part of a path only (GetFullPathNameW has done
// so already), so in the middle of a path they stay: C:\data\ini \x.ini is
// read in the folder "ini ", but the same folder opened or created on its
// own is C:\data\ini. A \\?\ path keeps them everywhere and reaches names
// that no plain spelling reaches. Such a path names no one place.
bool HasTrimmedPart(std::wstring_view path);

// Whether the ANSI path names the same file whatever the current folder and
// drive are (C:\x, \\server\share\x, \\?\C:\x): then FullWidePath's answer
// for it never changes within a process, and can be kept.
bool IsFullyQualified(std::string_view ansiPath);

// The forms of one path that a read needs, worked out together.
struct PathForms {
    std::wstring full;      // as FullWidePath gives it
    std::wstring key;       // PathKey(full)
    std::wstring nt;        // NtPathOf(full)
    std::wstring folder;    // ParentFolder(full)
    std::wstring folderNt;  // NtPathOf(folder)
};

// The forms of an ANSI path, or nothing where FullWidePath gives nothing.
std::optional<PathForms> PathFormsOf(const char* ansiPath);

// The folder part of a full path: everything before the last separator, but
// a root keeps its separator (C:\x.ini gives C:\, \\?\C:\x.ini \\?\C:\,
// \\server\share\x.ini \\server\share\): C: alone names the drive's current
// folder, and \\?\C: the volume itself. A root is its own parent.
std::wstring ParentFolder(const std::wstring& path);

// The last part of a full path, after its last separator.
std::wstring_view LeafName(std::wstring_view path);

// name in folder, with one separator between them, also at a root.
std::wstring ChildPath(const std::wstring& folder, std::wstring_view name);

// A full path with one kind of separator and without the long-path prefix:
// one spelling for the spellings of one path that differ only so. Letter
// case stays: where the file system tells case (under Wine, or a Windows
// folder with case sensitivity on) a.ini and A.INI are two files.
std::wstring PathKey(std::wstring path);

// Whether two names are one as Windows compares file names where case does
// not count: ordinal, each character folded as the system folds it.
bool EqualIgnoringCase(std::wstring_view a, std::wstring_view b);

// The NT form (\??\C:\..., \??\UNC\server\...) of a path from FullWidePath,
// for the native calls that take one.
std::wstring NtPathOf(const std::wstring& fullPath);

}  // namespace zksupt
