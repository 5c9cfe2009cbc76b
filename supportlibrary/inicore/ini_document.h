// Finding and editing one value in the bytes of an INI file.
//
// The editor is line based: it splices the bytes of the file and never
// rebuilds it, so every line it does not touch (comments, blank lines, order,
// spacing, line endings, a byte order mark, duplicate keys, lines it does not
// understand) stays byte for byte.
//
// Which line is a header or a key, how names match and which occurrence
// counts: the INI paragraph of zksupt.h, coded in ini_syntax.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ini_limits.h"
#include "ini_values.h"

namespace zkini {

enum class TextCheck { Ok, HasNul, Utf16ByteOrderMark, TooLarge };

// Whether bytes can be an INI text at all.
TextCheck CheckText(std::string_view bytes);

enum class NameCheck { Ok, Empty, Unstorable };

// Whether a name, without its surrounding blanks, can be written as one
// header or key line that reads back as that name. No line of any file
// reads as a name that is not Ok, so such a name is never found either.
NameCheck CheckSectionName(std::string_view name);
NameCheck CheckKeyName(std::string_view name);

// Both names of a lookup or an edit: Empty if either is empty, else
// Unstorable if either is, else Ok.
NameCheck CheckNames(std::string_view section, std::string_view key);

// Whether `value` keeps the line of `key` a key line: a line starting with
// '[' that holds a ']' is a header, so a key starting with '[' takes no
// value holding ']'.
bool FitsKeyLine(std::string_view key, std::string_view value);

enum class FindStatus {
    Found,
    SectionAbsent,
    KeyAbsent,
    NoValue,  // the key's first line has no '=', so there is no value to read
    NotText,
};

struct FindResult {
    FindStatus status = FindStatus::SectionAbsent;
    // Found: the stored text without surrounding blanks (quotes kept),
    // inside the bytes that were searched.
    std::string_view stored;
};

FindResult FindValue(std::string_view bytes, std::string_view section, std::string_view key);

enum class EditResult {
    Changed,          // out holds the edited file
    Unchanged,        // the file already says so; out is left alone
    NotText,          // see CheckText
    EmptyName,        // see CheckNames
    UnstorableName,
    UnstorableValue,  // see IsStorableValue and FitsKeyLine
    TooLarge,         // the edited file would exceed kMaxFileBytes
};

// An edit as one splice of the file: the edited file is bytes[0, begin),
// then inserted, then bytes[end, size). A writer can write it straight from
// the bytes it read.
struct Splice {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string inserted;
};

// Sets the first matching key of the first matching section to value:
// replaces just the value of its line (giving a line without '=' one), or
// adds a key line after the last key line of the section (or after its
// header), or appends the section. New lines take the file's first line
// ending, CRLF in a file without one.
EditResult SetValue(std::string_view bytes, std::string_view section, std::string_view key,
                    std::string_view value, ValueStyle style, std::string& out);
// The same edit as a splice (Changed: out says it; otherwise out is left
// alone).
EditResult SetValue(std::string_view bytes, std::string_view section, std::string_view key,
                    std::string_view value, ValueStyle style, Splice& out);

// Deletes every line of key in the first matching section, with '=' or
// without.
EditResult RemoveKey(std::string_view bytes, std::string_view section, std::string_view key,
                     std::string& out);

}  // namespace zkini
