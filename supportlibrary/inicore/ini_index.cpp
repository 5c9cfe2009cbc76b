#include "ini_index.h"

#include <cstdint>

#include "fnv_hash.h"
#include "ini_lines.h"
#include "ini_syntax.h"
#include "ini_text.h"

namespace zkini {
namespace {

// Roughly what one hash node costs beyond its payload: the next pointer, the
// cached hash and the allocator's header.
constexpr std::size_t kNodeOverhead = 3 * sizeof(void*);

std::uint64_t FoldedFnv(std::string_view s, std::uint64_t hash) {
    return FnvHash(s, hash, [](char c) { return FoldAscii(c); });
}

}  // namespace

std::size_t IniIndex::FoldedHash::operator()(std::string_view s) const {
    return static_cast<std::size_t>(FoldedFnv(s, kFnvOffset));
}

std::size_t IniIndex::FoldedHash::operator()(const Name& n) const {
    // The section's length goes in too, so that ("ab", "c") and ("a", "bc")
    // part.
    const std::uint64_t sectionHash = FoldedFnv(n.section, kFnvOffset) ^ (n.section.size() * kFnvPrime);
    return static_cast<std::size_t>(FoldedFnv(n.key, sectionHash * kFnvPrime));
}

bool IniIndex::FoldedEqual::operator()(std::string_view a, std::string_view b) const {
    return EqualsIgnoreAsciiCase(a, b);
}

bool IniIndex::FoldedEqual::operator()(const Name& a, const Name& b) const {
    return EqualsIgnoreAsciiCase(a.section, b.section) && EqualsIgnoreAsciiCase(a.key, b.key);
}

IniIndex::IniIndex(std::string bytes) : bytes_(std::move(bytes)) { Build(); }

// One walk over the lines. Keys are recorded only in the first section of
// each name, and only their first line: what FindValue would stop at.
void IniIndex::Build() {
    check_ = CheckText(bytes_);
    if (check_ != TextCheck::Ok) return;
    const std::string_view bytes = bytes_;
    LineReader reader(bytes, ContentStart(bytes));
    Line line;
    bool inFirstSectionOfItsName = false;
    std::string_view section;
    while (reader.Next(line)) {
        const ParsedLine parsed = Classify(bytes, line, inFirstSectionOfItsName);
        if (parsed.kind == LineKind::Header) {
            inFirstSectionOfItsName = sections_.insert(parsed.name).second;
            section = parsed.name;
        } else if (parsed.kind == LineKind::Key && !parsed.name.empty()) {
            values_.try_emplace(Name{section, parsed.name},
                                Span{parsed.valueBegin, parsed.valueEnd - parsed.valueBegin, parsed.hasValue});
        }
    }
}

FindResult IniIndex::Find(std::string_view section, std::string_view key) const {
    if (check_ != TextCheck::Ok) return {FindStatus::NotText, {}};
    section = Trim(section);
    key = Trim(key);
    if (section.empty()) return {FindStatus::SectionAbsent, {}};
    if (key.empty()) return {FindStatus::KeyAbsent, {}};
    if (!sections_.contains(section)) return {FindStatus::SectionAbsent, {}};
    const auto found = values_.find(Name{section, key});
    if (found == values_.end()) return {FindStatus::KeyAbsent, {}};
    if (!found->second.hasValue) return {FindStatus::NoValue, {}};
    return {FindStatus::Found, std::string_view(bytes_).substr(found->second.begin, found->second.size)};
}

std::size_t IniIndex::MemoryBytes() const {
    return sizeof *this + bytes_.capacity() +
           values_.size() * (sizeof(Name) + sizeof(Span) + kNodeOverhead) +
           sections_.size() * (sizeof(std::string_view) + kNodeOverhead) +
           (values_.bucket_count() + sections_.bucket_count()) * sizeof(void*);
}

}  // namespace zkini
