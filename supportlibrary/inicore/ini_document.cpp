#include "ini_document.h"

#include <cstring>

#include "ini_lines.h"
#include "ini_text.h"

namespace zkini {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";
constexpr std::string_view kCrLf = "\r\n";
// The line ending of new lines in a file that has none yet.
constexpr std::string_view kDefaultLineEnd = kCrLf;

bool HasAny(std::string_view s, std::string_view chars) { return s.find_first_of(chars) != std::string_view::npos; }

struct Location {
    bool sectionFound = false;
    bool keyFound = false;
    Line header;          // the first matching header
    bool hasKeyLine = false;
    Line lastKeyLine;     // the last key line of the section before the match
    std::size_t valueBegin = 0;
    std::size_t valueEnd = 0;
};

// The first header of section. Only a line whose first non-blank character
// is '[' can be one, so the search jumps from '[' to '[' and never splits
// the lines in between: in a large file the sections before the one wanted
// cost a byte search, not a walk over their lines.
bool FindHeader(std::string_view bytes, std::string_view section, Line& header) {
    const std::size_t start = ContentStart(bytes);
    std::size_t at = start;
    while (at < bytes.size()) {
        const std::size_t open = FindByte(bytes, at, '[');
        if (open == bytes.size()) return false;
        std::size_t begin = open;
        while (begin > start && IsBlank(bytes[begin - 1])) --begin;
        if (begin > start && !IsLineEndChar(bytes[begin - 1])) {
            at = open + 1;  // a '[' inside a line
            continue;
        }
        Line line{begin, open, 0};
        while (line.contentEnd < bytes.size() && !IsLineEndChar(bytes[line.contentEnd])) ++line.contentEnd;
        line.end = line.contentEnd + LineEndLength(bytes, line.contentEnd);
        const ParsedLine parsed = Classify(bytes, line, false);
        if (parsed.kind == LineKind::Header && EqualsIgnoreAsciiCase(parsed.name, section)) {
            header = line;
            return true;
        }
        at = line.end;
    }
    return false;
}

// The first matching key of the first matching section, or the facts an
// insertion needs. Names are trimmed and non-empty.
Location Locate(std::string_view bytes, std::string_view section, std::string_view key) {
    Location loc;
    if (!FindHeader(bytes, section, loc.header)) return loc;
    loc.sectionFound = true;
    LineReader reader(bytes, loc.header.end);
    Line line;
    while (reader.Next(line)) {
        const ParsedLine parsed = Classify(bytes, line, true);
        if (parsed.kind == LineKind::Header) break;
        if (parsed.kind != LineKind::Key) continue;
        if (EqualsIgnoreAsciiCase(parsed.name, key)) {
            loc.keyFound = true;
            loc.valueBegin = parsed.valueBegin;
            loc.valueEnd = parsed.valueEnd;
            break;
        }
        loc.hasKeyLine = true;
        loc.lastKeyLine = line;
    }
    return loc;
}

// The ending of the file's first line, or CRLF when no line has one.
std::string_view FileLineEnd(std::string_view bytes) {
    LineReader reader(bytes, ContentStart(bytes));
    Line line;
    if (reader.Next(line) && line.HasLineEnd()) return bytes.substr(line.contentEnd, line.end - line.contentEnd);
    return kDefaultLineEnd;
}

// Whether the last line of the text holds nothing but blanks.
bool LastLineIsBlank(std::string_view bytes) {
    std::size_t at = bytes.size();
    const std::size_t start = ContentStart(bytes);
    if (at > start && bytes[at - 1] == '\n') --at;
    if (at > start && bytes[at - 1] == '\r') --at;
    while (at > start && IsBlank(bytes[at - 1])) --at;
    return at == start || IsLineEndChar(bytes[at - 1]);
}

bool SameStoredText(EncodedValue encoded, std::string_view stored) {
    if (encoded.quote == 0) return encoded.text == stored;
    return stored.size() == encoded.size() && stored.front() == encoded.quote && stored.back() == encoded.quote &&
           stored.substr(1, encoded.text.size()) == encoded.text;
}

void Append(std::string& out, EncodedValue v) {
    if (v.quote != 0) out += v.quote;
    out += v.text;
    if (v.quote != 0) out += v.quote;
}

NameCheck CheckName(std::string_view trimmed, std::string_view forbidden) {
    if (trimmed.empty()) return NameCheck::Empty;
    if (HasAny(trimmed, forbidden)) return NameCheck::Unstorable;
    return NameCheck::Ok;
}

// The trimmed names, or why they cannot be used.
EditResult CheckNames(std::string_view& section, std::string_view& key) {
    section = Trim(section);
    key = Trim(key);
    const NameCheck s = CheckSectionName(section);
    const NameCheck k = CheckKeyName(key);
    if (s == NameCheck::Empty || k == NameCheck::Empty) return EditResult::EmptyName;
    if (s != NameCheck::Ok || k != NameCheck::Ok) return EditResult::UnstorableName;
    return EditResult::Changed;
}

}  // namespace

std::size_t ContentStart(std::string_view bytes) { return bytes.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0; }

ParsedLine Classify(std::string_view bytes, const Line& line, bool wantKeys) {
    const std::string_view text = bytes.substr(line.begin, line.contentEnd - line.begin);
    std::size_t lead = 0;
    while (lead < text.size() && IsBlank(text[lead])) ++lead;
    if (lead == text.size()) return {};
    const char first = text[lead];
    if (first == '[') {
        const std::size_t close = text.find(']', lead + 1);
        if (close == std::string_view::npos) return {};
        return {LineKind::Header, Trim(text.substr(lead + 1, close - lead - 1)), 0, 0};
    }
    if (!wantKeys || first == ';') return {};
    const std::size_t eq = text.find('=', lead);
    if (eq == std::string_view::npos) return {};
    const std::string_view rest = text.substr(eq + 1);
    const std::string_view value = Trim(rest);
    // An all-blank value sits at the end of the line, after the blanks.
    const std::size_t valueAt = value.empty() ? text.size() : static_cast<std::size_t>(value.data() - text.data());
    return {LineKind::Key, TrimRight(text.substr(lead, eq - lead)), line.begin + valueAt,
            line.begin + valueAt + value.size()};
}

TextCheck CheckText(std::string_view bytes) {
    if (bytes.size() > kMaxFileBytes) return TextCheck::TooLarge;
    if (bytes.starts_with(kUtf16LeBom) || bytes.starts_with(kUtf16BeBom)) return TextCheck::Utf16ByteOrderMark;
    if (FindByte(bytes, 0, '\0') != bytes.size()) return TextCheck::HasNul;
    return TextCheck::Ok;
}

NameCheck CheckSectionName(std::string_view name) {
    // A ']' would end the header early.
    static constexpr std::string_view kForbidden{"\0\r\n]", 4};
    return CheckName(Trim(name), kForbidden);
}

NameCheck CheckKeyName(std::string_view name) {
    const std::string_view trimmed = Trim(name);
    // '=' would end the key early; a leading '[' or ';' would make the line a
    // header or a comment.
    static constexpr std::string_view kForbidden{"\0\r\n=", 4};
    const NameCheck check = CheckName(trimmed, kForbidden);
    if (check == NameCheck::Ok && (trimmed.front() == '[' || trimmed.front() == ';')) return NameCheck::Unstorable;
    return check;
}

FindResult FindValue(std::string_view bytes, std::string_view section, std::string_view key) {
    if (CheckText(bytes) != TextCheck::Ok) return {FindStatus::NotText, {}};
    section = Trim(section);
    key = Trim(key);
    if (section.empty()) return {FindStatus::SectionAbsent, {}};
    if (key.empty()) return {FindStatus::KeyAbsent, {}};
    const Location loc = Locate(bytes, section, key);
    if (!loc.sectionFound) return {FindStatus::SectionAbsent, {}};
    if (!loc.keyFound) return {FindStatus::KeyAbsent, {}};
    return {FindStatus::Found, bytes.substr(loc.valueBegin, loc.valueEnd - loc.valueBegin)};
}

EditResult SetValue(std::string_view bytes, std::string_view section, std::string_view key,
                    std::string_view value, ValueStyle style, std::string& out) {
    if (CheckText(bytes) != TextCheck::Ok) return EditResult::NotText;
    if (const EditResult names = CheckNames(section, key); names != EditResult::Changed) return names;
    if (!IsStorableValue(value, style)) return EditResult::UnstorableValue;

    const Location loc = Locate(bytes, section, key);
    std::string edited;
    if (loc.keyFound) {
        const std::string_view stored = bytes.substr(loc.valueBegin, loc.valueEnd - loc.valueBegin);
        const EncodedValue encoded = EncodeValue(value, style, stored);
        if (SameStoredText(encoded, stored)) return EditResult::Unchanged;
        if (bytes.size() - stored.size() + encoded.size() > kMaxFileBytes) return EditResult::TooLarge;
        edited.reserve(bytes.size() - stored.size() + encoded.size());
        edited.append(bytes.substr(0, loc.valueBegin));
        Append(edited, encoded);
        edited.append(bytes.substr(loc.valueEnd));
    } else {
        const EncodedValue encoded = EncodeValue(value, style);
        const std::string_view eol = FileLineEnd(bytes);
        // Worst case: a line ending to close the last line, a blank line,
        // "[section]", "key=value".
        const std::size_t added = 3 * eol.size() + section.size() + 2 + key.size() + 1 + encoded.size() + eol.size();
        if (bytes.size() + added > kMaxFileBytes) return EditResult::TooLarge;
        edited.reserve(bytes.size() + added);
        if (loc.sectionFound) {
            const Line& anchor = loc.hasKeyLine ? loc.lastKeyLine : loc.header;
            // A new line ending in a lone CR before a line that starts with
            // LF would swallow that line: end it with CRLF instead.
            const std::string_view lineEnd =
                eol == "\r" && anchor.end < bytes.size() && bytes[anchor.end] == '\n' ? kCrLf : eol;
            edited.append(bytes.substr(0, anchor.end));
            if (!anchor.HasLineEnd()) edited.append(eol);
            edited.append(key).append("=");
            Append(edited, encoded);
            if (anchor.HasLineEnd()) edited.append(lineEnd);
            edited.append(bytes.substr(anchor.end));
        } else {
            edited.append(bytes);
            if (bytes.size() > ContentStart(bytes)) {
                if (!IsLineEndChar(bytes.back())) edited.append(eol);
                if (!LastLineIsBlank(bytes)) edited.append(eol);
            }
            edited.append("[").append(section).append("]").append(eol);
            edited.append(key).append("=");
            Append(edited, encoded);
            edited.append(eol);
        }
    }
    out = std::move(edited);
    return EditResult::Changed;
}

EditResult RemoveKey(std::string_view bytes, std::string_view section, std::string_view key, std::string& out) {
    if (CheckText(bytes) != TextCheck::Ok) return EditResult::NotText;
    if (const EditResult names = CheckNames(section, key); names != EditResult::Changed) return names;

    Line header;
    if (!FindHeader(bytes, section, header)) return EditResult::Unchanged;
    std::string edited;
    std::size_t copyFrom = 0;
    bool removed = false;
    LineReader reader(bytes, header.end);
    Line line;
    while (reader.Next(line)) {
        const ParsedLine parsed = Classify(bytes, line, true);
        if (parsed.kind == LineKind::Header) break;
        if (parsed.kind != LineKind::Key || !EqualsIgnoreAsciiCase(parsed.name, key)) continue;
        if (!removed) edited.reserve(bytes.size());
        edited.append(bytes.substr(copyFrom, line.begin - copyFrom));
        copyFrom = line.end;
        // A lone CR before the line and an LF after it would meet and turn
        // two lines into one: the line before takes this line's ending.
        if (!edited.empty() && edited.back() == '\r' && line.end < bytes.size() && bytes[line.end] == '\n') {
            edited.pop_back();
            copyFrom = line.contentEnd;
        }
        removed = true;
    }
    if (!removed) return EditResult::Unchanged;
    edited.append(bytes.substr(copyFrom));
    out = std::move(edited);
    return EditResult::Changed;
}

}  // namespace zkini
