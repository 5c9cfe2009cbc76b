// Finding and editing one value in the bytes of an INI file.
//
// The editor is line based: it splices the bytes of the file and never
// rebuilds it, so every line it does not touch (comments, blank lines, order,
// spacing, line endings, a byte order mark, duplicate keys, lines it does not
// understand) stays byte for byte.
//
// Syntax: lines end at CRLF, LF or a lone CR. A line whose first non-blank
// character is '[' and that holds a ']' is a section header, named by the
// text between them. A line starting with ';' is a comment. Any other line
// holding '=' is a key line: the key is the text before the first '=', the
// value the text after it. Names and values exclude their surrounding blanks;
// names match ignoring ASCII case; the first matching section and the first
// matching key in it count.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ini_values.h"

namespace zkini {

// Larger files are not taken for INI files.
inline constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;

enum class TextCheck { Ok, HasNul, Utf16ByteOrderMark, TooLarge };

// Whether bytes can be an INI text at all.
TextCheck CheckText(std::string_view bytes);

enum class NameCheck { Ok, Empty, Unstorable };

// Whether a name, without its surrounding blanks, can be written as one
// header or key line that reads back as that name.
NameCheck CheckSectionName(std::string_view name);
NameCheck CheckKeyName(std::string_view name);

enum class FindStatus { Found, SectionAbsent, KeyAbsent, NotText };

struct FindResult {
    FindStatus status = FindStatus::SectionAbsent;
    // The stored text without surrounding blanks (quotes kept), inside the
    // bytes that were searched.
    std::string_view stored;
};

FindResult FindValue(std::string_view bytes, std::string_view section, std::string_view key);

enum class EditResult {
    Changed,          // out holds the edited file
    Unchanged,        // the file already says so; out is left alone
    NotText,          // see CheckText
    EmptyName,
    UnstorableName,
    UnstorableValue,  // see IsStorableValue
    TooLarge,         // the edited file would exceed kMaxFileBytes
};

// Sets the first matching key of the first matching section to value:
// replaces just the value of its line, or adds a key line after the last key
// line of the section (or after its header), or appends the section. New
// lines take the file's first line ending, CRLF in a file without one.
EditResult SetValue(std::string_view bytes, std::string_view section, std::string_view key,
                    std::string_view value, ValueStyle style, std::string& out);

// Deletes every line of key in the first matching section.
EditResult RemoveKey(std::string_view bytes, std::string_view section, std::string_view key,
                     std::string& out);

}  // namespace zkini
