// The names of the library's own entries in an INI folder: the write lock and
// the temporary files of writes in progress. Every one starts with
// kReservedPrefix, and the path function refuses INI file names that do, so
// that no INI file name reaches one of them.
#pragma once

#include <cstddef>
#include <string_view>

#include "ini_text.h"

namespace zksupt {

inline constexpr std::wstring_view kReservedPrefix = L"~zk.";

// The folder's write lock (folder_lock.h): exists while a writer holds it.
inline constexpr std::wstring_view kLockFileName = L"~zk.lock";

// Temporary files: the prefix, random hexadecimal digits, the suffix.
inline constexpr std::size_t kTemporaryRandomDigits = 16;
inline constexpr std::wstring_view kTemporarySuffix = L".tmp";
inline constexpr std::size_t kTemporaryNameLength =
    kReservedPrefix.size() + kTemporaryRandomDigits + kTemporarySuffix.size();

static_assert(kLockFileName.starts_with(kReservedPrefix));
static_assert(kLockFileName.size() != kTemporaryNameLength);

// Whether a bare file name starts with the prefix, ignoring ASCII case as
// file names compare.
constexpr bool IsReservedName(std::string_view name) {
    if (name.size() < kReservedPrefix.size()) return false;
    for (std::size_t i = 0; i < kReservedPrefix.size(); ++i) {
        if (static_cast<wchar_t>(zkini::FoldAscii(name[i])) != kReservedPrefix[i]) return false;
    }
    return true;
}

}  // namespace zksupt
