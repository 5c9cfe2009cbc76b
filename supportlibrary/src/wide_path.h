// Paths come in as ANSI text and go to the wide-character file functions,
// fully qualified, so that a file has one name for the lock and the rename.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zksupt {

// The ANSI text in UTF-16 (ANSI code page), or nothing when it does not
// convert.
std::optional<std::wstring> WideFromAnsi(std::string_view text);

// The fully qualified form of an ANSI path, with the \\?\ prefix when it is
// too long for the plain form; nothing when it cannot be converted.
std::optional<std::wstring> FullWidePath(const char* ansiPath);

// The folder part of a full path: everything before the last separator.
std::wstring ParentFolder(const std::wstring& path);

}  // namespace zksupt
