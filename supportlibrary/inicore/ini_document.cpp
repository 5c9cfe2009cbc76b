#include "ini_document.h"

#include "ini_lines.h"
#include "ini_syntax.h"
#include "ini_text.h"

namespace zkini {
namespace {

constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";
constexpr std::string_view kCrLf = "\r\n";
// The line ending of new lines in a file that has none yet.
constexpr std::string_view kDefaultLineEnd = kCrLf;

bool Holds(std::string_view s, std::string_view chars) { return s.find_first_of(chars) != std::string_view::npos; }

struct Location {
    bool hasNul = false;  // the text is not one: nothing else counts
    bool sectionFound = false;
    bool keyFound = false;
    Line header;          // the first matching header
    bool hasKeyLine = false;
    Line lastKeyLine;     // the last key line of the section before the match
    ParsedLine key;       // the matching key line
};

// Whether the text after a '[' and the blanks that follow it begins with the
// name, ignoring ASCII case: a header's name starts there, so a header that
// is the name's must. Most headers a search passes are told apart so,
// without splitting their lines.
bool MayBeHeaderOf(std::string_view bytes, std::size_t afterOpen, std::string_view name) {
    std::size_t at = afterOpen;
    while (at < bytes.size() && IsBlank(bytes[at])) ++at;
    return bytes.size() - at >= name.size() && EqualsIgnoreAsciiCase(bytes.substr(at, name.size()), name);
}

// The first header of section. Only a line whose first non-blank character
// is '[' can be one, so the search jumps from '[' to '[' and never splits
// the lines in between: in a large file the sections before the one wanted
// cost a byte search, not a walk over their lines. The same search looks
// for NUL, so every byte before the header (or of the whole text, when
// there is none) is looked at once; at a NUL it stops, with hasNul set.
bool FindHeader(std::string_view bytes, std::string_view section, Line& header, bool& hasNul) {
    const std::size_t start = ContentStart(bytes);
    std::size_t at = start;
    while (at < bytes.size()) {
        const std::size_t open = FindAnyOf<'[', '\0'>(bytes, at);
        if (open == bytes.size()) return false;
        if (bytes[open] == '\0') {
            hasNul = true;
            return false;
        }
        std::size_t begin = open;
        while (begin > start && IsBlank(bytes[begin - 1])) --begin;
        // A '[' inside a line, or a header of another name: the search goes
        // on from the next byte, so that the rest of the line is searched for
        // NUL too.
        if ((begin > start && !IsLineEndChar(bytes[begin - 1])) || !MayBeHeaderOf(bytes, open + 1, section)) {
            at = open + 1;
            continue;
        }
        LineReader reader(bytes, begin);
        Line line;
        reader.Next(line);
        if (reader.SawNul()) {
            hasNul = true;
            return false;
        }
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
// insertion needs, and whether the text holds a NUL: the bytes the walk
// passes are checked on the way, only those after where it stops are
// searched for NUL alone. Names are trimmed and non-empty.
Location Locate(std::string_view bytes, std::string_view section, std::string_view key) {
    Location loc;
    if (!FindHeader(bytes, section, loc.header, loc.hasNul)) {
        // FindHeader looked at every byte unless it stopped at a NUL.
        return loc;
    }
    loc.sectionFound = true;
    LineReader reader(bytes, loc.header.end);
    std::size_t walked = loc.header.end;
    Line line;
    while (reader.Next(line)) {
        walked = line.end;
        const ParsedLine parsed = Classify(bytes, line, true);
        if (parsed.kind == LineKind::Header) break;
        if (parsed.kind != LineKind::Key) continue;
        if (EqualsIgnoreAsciiCase(parsed.name, key)) {
            loc.keyFound = true;
            loc.key = parsed;
            break;
        }
        loc.hasKeyLine = true;
        loc.lastKeyLine = line;
    }
    loc.hasNul = reader.SawNul() || FindAnyOf<'\0'>(bytes, walked) != bytes.size();
    return loc;
}

// The line ending of lines the editor adds to the file.
std::string_view NewLineEnd(std::string_view bytes) {
    const std::string_view first = FirstLineEnd(bytes);
    return first.empty() ? kDefaultLineEnd : first;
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

void AppendKeyLine(std::string& out, std::string_view key, EncodedValue value) {
    out.append(key).append("=");
    Append(out, value);
}

NameCheck CheckName(std::string_view trimmed, std::string_view forbidden) {
    if (trimmed.empty()) return NameCheck::Empty;
    if (Holds(trimmed, forbidden)) return NameCheck::Unstorable;
    return NameCheck::Ok;
}

EditResult RefusalOf(NameCheck names) {
    return names == NameCheck::Empty ? EditResult::EmptyName : EditResult::UnstorableName;
}

// The three ways of setting a value, each as a splice of the file. Each
// leaves `out` alone unless it returns Changed.

// The size of the file a splice makes, or TooLarge.
EditResult Checked(std::string_view bytes, Splice&& splice, Splice& out) {
    if (bytes.size() - (splice.end - splice.begin) + splice.inserted.size() > kMaxFileBytes)
        return EditResult::TooLarge;
    out = std::move(splice);
    return EditResult::Changed;
}

// The key has a line: the new value replaces the stored one, or gives a line
// without '=' its first value.
EditResult ReplaceInPlace(std::string_view bytes, const ParsedLine& key, std::string_view value, ValueStyle style,
                          Splice& out) {
    const std::string_view stored = bytes.substr(key.valueBegin, key.valueEnd - key.valueBegin);
    const EncodedValue encoded = EncodeValue(value, style, stored);
    if (key.hasValue && SameStoredText(encoded, stored)) return EditResult::Unchanged;
    Splice splice{key.valueBegin, key.valueEnd, {}};
    splice.inserted.reserve(1 + encoded.size());
    if (!key.hasValue) splice.inserted.append("=");
    Append(splice.inserted, encoded);
    return Checked(bytes, std::move(splice), out);
}

// The section exists without the key: a new key line after its last key
// line, or after its header.
EditResult InsertInSection(std::string_view bytes, const Location& loc, std::string_view key,
                           std::string_view value, ValueStyle style, Splice& out) {
    const EncodedValue encoded = EncodeValue(value, style);
    const std::string_view eol = NewLineEnd(bytes);
    const Line& anchor = loc.hasKeyLine ? loc.lastKeyLine : loc.header;
    // A new line ending in a lone CR before a line that starts with LF would
    // swallow that line: end it with CRLF instead.
    const std::string_view lineEnd = eol == "\r" && anchor.end < bytes.size() && bytes[anchor.end] == '\n' ? kCrLf : eol;
    // A last line without an ending gets one before the new line, which then
    // ends the file without one.
    Splice splice{anchor.end, anchor.end, {}};
    std::string& line = splice.inserted;
    line.reserve(key.size() + 1 + encoded.size() + 2 * eol.size() + 1);
    if (!anchor.HasLineEnd()) line.append(eol);
    AppendKeyLine(line, key, encoded);
    if (anchor.HasLineEnd()) line.append(lineEnd);
    return Checked(bytes, std::move(splice), out);
}

// No such section: the section and its key at the end of the file, after a
// blank line.
EditResult AppendSection(std::string_view bytes, std::string_view section, std::string_view key,
                         std::string_view value, ValueStyle style, Splice& out) {
    const EncodedValue encoded = EncodeValue(value, style);
    const std::string_view eol = NewLineEnd(bytes);
    const bool hasText = bytes.size() > ContentStart(bytes);
    const bool closeLastLine = hasText && !IsLineEndChar(bytes.back());
    const bool addBlankLine = hasText && !LastLineIsBlank(bytes);
    Splice splice{bytes.size(), bytes.size(), {}};
    std::string& tail = splice.inserted;
    // The header's and the key's own, and those of the two lines before.
    tail.reserve(4 * eol.size() + section.size() + 2 + key.size() + 1 + encoded.size() + 2);
    if (closeLastLine) tail.append(eol);
    if (addBlankLine) tail.append(eol);
    tail.append("[").append(section).append("]").append(eol);
    AppendKeyLine(tail, key, encoded);
    tail.append(eol);
    return Checked(bytes, std::move(splice), out);
}

}  // namespace

namespace {

// CheckText but for the search for NUL, which Locate does on its walk.
TextCheck CheckTextOutline(std::string_view bytes) {
    if (bytes.size() > kMaxFileBytes) return TextCheck::TooLarge;
    if (bytes.starts_with(kUtf16LeBom) || bytes.starts_with(kUtf16BeBom)) return TextCheck::Utf16ByteOrderMark;
    return TextCheck::Ok;
}

// A refusal that needs no walk over the text, unless the text is none.
template <typename Result>
Result RefusedUnlessNotText(std::string_view bytes, Result refusal, Result notText) {
    return CheckText(bytes) == TextCheck::Ok ? refusal : notText;
}

}  // namespace

TextCheck CheckText(std::string_view bytes) {
    if (const TextCheck outline = CheckTextOutline(bytes); outline != TextCheck::Ok) return outline;
    if (FindAnyOf<'\0'>(bytes, 0) != bytes.size()) return TextCheck::HasNul;
    return TextCheck::Ok;
}

NameCheck CheckSectionName(std::string_view name) {
    // The header's own ']' is its last, so a ']' in the name is kept.
    static constexpr std::string_view kForbidden{"\0\r\n", 3};
    return CheckName(Trim(name), kForbidden);
}

NameCheck CheckKeyName(std::string_view name) {
    const std::string_view trimmed = Trim(name);
    // '=' would end the key early; a leading ';' would make the line a
    // comment, and a leading '[' with a ']' anywhere a header.
    static constexpr std::string_view kForbidden{"\0\r\n=", 4};
    const NameCheck check = CheckName(trimmed, kForbidden);
    if (check != NameCheck::Ok) return check;
    if (trimmed.front() == ';' || (trimmed.front() == '[' && Holds(trimmed, "]"))) return NameCheck::Unstorable;
    return NameCheck::Ok;
}

NameCheck CheckNames(std::string_view section, std::string_view key) {
    const NameCheck s = CheckSectionName(section);
    const NameCheck k = CheckKeyName(key);
    if (s == NameCheck::Empty || k == NameCheck::Empty) return NameCheck::Empty;
    if (s == NameCheck::Unstorable || k == NameCheck::Unstorable) return NameCheck::Unstorable;
    return NameCheck::Ok;
}

bool FitsKeyLine(std::string_view key, std::string_view value) {
    return !Trim(key).starts_with('[') || value.find(']') == std::string_view::npos;
}

FindResult FindValue(std::string_view bytes, std::string_view section, std::string_view key) {
    constexpr FindResult kNotText{FindStatus::NotText, {}};
    section = Trim(section);
    key = Trim(key);
    if (section.empty()) return RefusedUnlessNotText(bytes, FindResult{FindStatus::SectionAbsent, {}}, kNotText);
    if (key.empty()) return RefusedUnlessNotText(bytes, FindResult{FindStatus::KeyAbsent, {}}, kNotText);
    if (CheckTextOutline(bytes) != TextCheck::Ok) return kNotText;
    const Location loc = Locate(bytes, section, key);
    if (loc.hasNul) return kNotText;
    if (!loc.sectionFound) return {FindStatus::SectionAbsent, {}};
    if (!loc.keyFound) return {FindStatus::KeyAbsent, {}};
    if (!loc.key.hasValue) return {FindStatus::NoValue, {}};
    return {FindStatus::Found, bytes.substr(loc.key.valueBegin, loc.key.valueEnd - loc.key.valueBegin)};
}

EditResult SetValue(std::string_view bytes, std::string_view section, std::string_view key,
                    std::string_view value, ValueStyle style, Splice& out) {
    if (const NameCheck names = CheckNames(section, key); names != NameCheck::Ok)
        return RefusedUnlessNotText(bytes, RefusalOf(names), EditResult::NotText);
    if (!IsStorableValue(value, style) || !FitsKeyLine(key, value))
        return RefusedUnlessNotText(bytes, EditResult::UnstorableValue, EditResult::NotText);
    if (CheckTextOutline(bytes) != TextCheck::Ok) return EditResult::NotText;
    section = Trim(section);
    key = Trim(key);
    const Location loc = Locate(bytes, section, key);
    if (loc.hasNul) return EditResult::NotText;
    if (loc.keyFound) return ReplaceInPlace(bytes, loc.key, value, style, out);
    if (loc.sectionFound) return InsertInSection(bytes, loc, key, value, style, out);
    return AppendSection(bytes, section, key, value, style, out);
}

EditResult SetValue(std::string_view bytes, std::string_view section, std::string_view key,
                    std::string_view value, ValueStyle style, std::string& out) {
    Splice splice;
    const EditResult result = SetValue(bytes, section, key, value, style, splice);
    if (result != EditResult::Changed) return result;
    std::string edited;
    edited.reserve(bytes.size() - (splice.end - splice.begin) + splice.inserted.size());
    edited.append(bytes.substr(0, splice.begin)).append(splice.inserted).append(bytes.substr(splice.end));
    out = std::move(edited);
    return EditResult::Changed;
}

EditResult RemoveKey(std::string_view bytes, std::string_view section, std::string_view key, std::string& out) {
    if (CheckText(bytes) != TextCheck::Ok) return EditResult::NotText;
    if (const NameCheck names = CheckNames(section, key); names != NameCheck::Ok) return RefusalOf(names);
    section = Trim(section);
    key = Trim(key);

    Line header;
    bool hasNul = false;  // CheckText has ruled it out
    if (!FindHeader(bytes, section, header, hasNul)) return EditResult::Unchanged;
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
