// Fuzz target of the INI core. The input is the bytes of an INI file. For
// names taken from its own lines and a few fixed ones, and for values taken
// from it and a few fixed ones, it checks:
//  - finding never fails on any bytes, and answers as a plain line-by-line
//    reading of the syntax does (ModelFind);
//  - a set is either refused, leaving the output alone, or followed by a
//    find that returns exactly the value set;
//  - a set changes bytes only inside one line, or inserts whole lines, and
//    every other key reads as before;
//  - a remove deletes whole lines only and the key is gone afterwards;
//  - the index of the bytes, and of the edited bytes, answers every name
//    exactly as finding does (same status, same text at the same offset).
// Any broken property aborts, which libFuzzer reports as a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "edit_parts.h"
#include "fnv_hash.h"
#include "ini_document.h"
#include "ini_index.h"
#include "ini_lines.h"
#include "ini_text.h"
#include "ini_values.h"

namespace {

using zkini::EditResult;
using zkini::FindStatus;
using zkini::ValueStyle;

constexpr std::size_t kMaxNames = 6;

// A broken property names its line before the abort that libFuzzer reports.
#define Require(condition)                                                             \
    do {                                                                               \
        if (!(condition)) {                                                            \
            std::fprintf(stderr, "property broken at line %d: %s\n", __LINE__, #condition); \
            std::abort();                                                              \
        }                                                                              \
    } while (false)

struct Name {
    std::string section;
    std::string key;
};

// Sections and keys that the input's own lines name, the way a reader of
// the syntax sees them (blanks kept, so that trimming is exercised), plus
// names that may or may not be there.
std::vector<Name> NamesIn(std::string_view bytes) {
    std::vector<Name> names{{"s", "k"}, {" S ", "K"}, {"[s]", "[k"}};
    std::string section;
    zkini::LineReader reader(bytes, bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0);
    zkini::Line line;
    while (names.size() < kMaxNames && reader.Next(line)) {
        const std::string_view text = zkini::Trim(bytes.substr(line.begin, line.contentEnd - line.begin));
        const std::size_t close = text.rfind(']');
        if (text.starts_with('[') && close != std::string_view::npos) {
            section = std::string(text.substr(1, close - 1));
        } else if (!section.empty() && !text.empty()) {
            names.push_back({section, std::string(text.substr(0, text.find('=')))});
        }
    }
    return names;
}

// The syntax written out plainly, line by line and without the finder's
// shortcuts, as the reference the finder is held to. It shares nothing with
// the core but CheckText.
bool ModelBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1A'; }

std::string_view ModelTrim(std::string_view s) {
    while (!s.empty() && ModelBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && ModelBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool ModelSameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

zkini::FindResult ModelFind(std::string_view bytes, std::string_view section, std::string_view key) {
    if (zkini::CheckText(bytes) != zkini::TextCheck::Ok) return {FindStatus::NotText, {}};
    section = ModelTrim(section);
    key = ModelTrim(key);
    if (section.empty()) return {FindStatus::SectionAbsent, {}};
    if (key.empty()) return {FindStatus::KeyAbsent, {}};
    bool inSection = false;
    std::size_t at = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (at < bytes.size()) {
        std::size_t stop = at;
        while (stop < bytes.size() && bytes[stop] != '\r' && bytes[stop] != '\n') ++stop;
        const std::string_view text = ModelTrim(bytes.substr(at, stop - at));
        at = stop + (bytes.substr(stop, 2) == "\r\n" ? 2 : 1);
        if (text.starts_with('[') && text.find(']') != std::string_view::npos) {
            if (inSection) return {FindStatus::KeyAbsent, {}};
            inSection = ModelSameName(ModelTrim(text.substr(1, text.rfind(']') - 1)), section);
            continue;
        }
        if (!inSection || text.empty() || text.front() == ';') continue;
        const std::size_t eq = text.find('=');
        if (!ModelSameName(ModelTrim(text.substr(0, eq)), key)) continue;
        if (eq == std::string_view::npos) return {FindStatus::NoValue, {}};
        return {FindStatus::Found, ModelTrim(text.substr(eq + 1))};
    }
    return {inSection ? FindStatus::KeyAbsent : FindStatus::SectionAbsent, {}};
}

std::vector<std::string> ValuesFor(std::string_view bytes) {
    std::vector<std::string> values{"v", "", " spaced ", "\"q\"", "'", "a=b", "a]", "\x1A"};
    // The input's last bytes: anything at all, including CR, LF and NUL.
    values.emplace_back(bytes.substr(bytes.size() - std::min<std::size_t>(bytes.size(), 12)));
    return values;
}

bool SameName(const Name& a, const Name& b) {
    return zkini::EqualsIgnoreAsciiCase(zkini::Trim(a.section), zkini::Trim(b.section)) &&
           zkini::EqualsIgnoreAsciiCase(zkini::Trim(a.key), zkini::Trim(b.key));
}

// The index answers as the finder does, for every name, on these bytes.
void RequireIndexAgrees(std::string_view bytes, const std::vector<Name>& names) {
    const zkini::IniIndex index{std::string(bytes)};
    for (const Name& name : names) {
        const zkini::FindResult scanned = zkini::FindValue(bytes, name.section, name.key);
        const zkini::FindResult indexed = index.Find(name.section, name.key);
        Require(indexed.status == scanned.status);
        if (scanned.status != FindStatus::Found) continue;
        Require(indexed.stored == scanned.stored);
        Require(indexed.stored.data() - index.bytes().data() == scanned.stored.data() - bytes.data());
    }
}

bool IsAbsent(FindStatus s) { return s == FindStatus::SectionAbsent || s == FindStatus::KeyAbsent; }

// Every other name reads as before the edit.
void RequireOthersUnchanged(std::string_view before, std::string_view after, const std::vector<Name>& names,
                            const Name& edited) {
    for (const Name& other : names) {
        if (SameName(other, edited)) continue;
        const zkini::FindResult a = zkini::FindValue(before, other.section, other.key);
        const zkini::FindResult b = zkini::FindValue(after, other.section, other.key);
        // A section that did not exist may now: its other keys are still absent.
        const bool bothAbsent = IsAbsent(a.status) && IsAbsent(b.status);
        Require(bothAbsent || (a.status == b.status && a.stored == b.stored));
    }
}

void CheckSet(std::string_view bytes, const std::vector<Name>& names, const Name& name, const std::string& value,
              ValueStyle style) {
    const zkini::FindResult before = zkini::FindValue(bytes, name.section, name.key);
    std::string out = "untouched";
    const EditResult result = zkini::SetValue(bytes, name.section, name.key, value, style, out);
    if (result != EditResult::Changed) {
        Require(out == "untouched");
        if (result == EditResult::Unchanged) {
            Require(before.status == FindStatus::Found && zkini::DecodeValue(before.stored, style) == value);
        }
        return;
    }
    Require(zkini::CheckText(bytes) == zkini::TextCheck::Ok);
    const zkini::FindResult after = zkini::FindValue(out, name.section, name.key);
    Require(after.status == FindStatus::Found);
    Require(zkini::DecodeValue(after.stored, style) == value);

    const auto [removed, added] = zktest::ChangedPartsOf(bytes, out);
    if (before.status == FindStatus::Found || before.status == FindStatus::NoValue) {
        // Only bytes within the key's own line: its value, or '=' and a
        // value after a name that had none.
        Require(!zktest::HasLineEnd(removed) && !zktest::HasLineEnd(added));
    } else {
        // Whole lines inserted, nothing taken away.
        Require(removed.empty());
    }
    RequireOthersUnchanged(bytes, out, names, name);
    RequireIndexAgrees(out, names);
}

void CheckRemove(std::string_view bytes, const std::vector<Name>& names, const Name& name) {
    std::string out = "untouched";
    const EditResult result = zkini::RemoveKey(bytes, name.section, name.key, out);
    if (result != EditResult::Changed) {
        Require(out == "untouched");
        if (result == EditResult::Unchanged) Require(zkini::FindValue(bytes, name.section, name.key).status != FindStatus::Found);
        return;
    }
    Require(zkini::FindValue(out, name.section, name.key).status != FindStatus::Found);
    // The remaining lines, in order, are lines of the input (a line before a
    // removed one may take over the removed one's ending).
    const std::vector<std::string_view> from = zktest::LinesOf(bytes);
    const std::vector<std::string_view> to = zktest::LinesOf(out);
    std::size_t at = 0;
    for (const std::string_view line : to) {
        while (at < from.size() && from[at] != line) ++at;
        Require(at < from.size());
        ++at;
    }
    Require(to.size() < from.size());
    RequireOthersUnchanged(bytes, out, names, name);
}

// Which of the names, values and styles an input exercises: a hash of its
// bytes, so that each mutation may pick another combination while every
// run stays one set, one remove and a few finds.
std::uint64_t Choice(std::string_view bytes) { return zkini::FnvHash(bytes); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<Name> names = NamesIn(bytes);
    for (const Name& name : names) {
        const zkini::FindResult found = zkini::FindValue(bytes, name.section, name.key);
        const zkini::FindResult model = ModelFind(bytes, name.section, name.key);
        Require(found.status == model.status);
        // The same text at the same place (an empty value has no place of
        // its own: the finder puts it after the line's blanks).
        Require(found.stored == model.stored);
        Require(model.stored.empty() || found.stored.data() == model.stored.data());
        if (found.status == FindStatus::Found) {
            Require(found.stored.data() >= bytes.data() &&
                    found.stored.data() + found.stored.size() <= bytes.data() + bytes.size());
            (void)zkini::ParseBool16(zkini::DecodeValue(found.stored, ValueStyle::ProfileQuotes));
        }
    }
    RequireIndexAgrees(bytes, names);
    const std::vector<std::string> values = ValuesFor(bytes);
    const std::uint64_t choice = Choice(bytes);
    const Name& name = names[choice % names.size()];
    const std::string& value = values[(choice >> 16) % values.size()];
    const ValueStyle style = ((choice >> 32) & 1) != 0 ? ValueStyle::ProfileQuotes : ValueStyle::Raw;
    CheckSet(bytes, names, name, value, style);
    CheckRemove(bytes, names, names[(choice >> 40) % names.size()]);
    return 0;
}
