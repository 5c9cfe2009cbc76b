// An index of one INI file's bytes, built once, so that a lookup costs a
// hash probe instead of a walk over the file.
//
// It answers exactly as FindValue does on the same bytes: the first
// matching section counts (a later header of the same name, and its keys,
// are not seen), the first matching key line within it counts (one without
// '=' too: the key then has no value), names are trimmed and match ignoring
// ASCII case, and the value is the stored text without surrounding blanks,
// quotes kept (they are handled at read time).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "ini_document.h"

namespace zkini {

class IniIndex {
public:
    // Takes the file's bytes and indexes them. The index owns the bytes: the
    // names it keys on and the values it returns are views into them.
    explicit IniIndex(std::string bytes);
    IniIndex(const IniIndex&) = delete;
    IniIndex& operator=(const IniIndex&) = delete;

    // As FindValue(bytes(), section, key); `stored` points into bytes().
    FindResult Find(std::string_view section, std::string_view key) const;

    const std::string& bytes() const { return bytes_; }

    // About how much memory the bytes and the index take, for a cache's
    // budget.
    std::size_t MemoryBytes() const;

private:
    struct Name {
        std::string_view section;
        std::string_view key;
    };
    struct FoldedHash {
        std::size_t operator()(std::string_view s) const;
        std::size_t operator()(const Name& n) const;
    };
    struct FoldedEqual {
        bool operator()(std::string_view a, std::string_view b) const;
        bool operator()(const Name& a, const Name& b) const;
    };
    struct Span {
        std::size_t begin;
        std::size_t size;
        bool hasValue;  // a key line without '=' has none
    };

    void Build();

    const std::string bytes_;
    TextCheck check_ = TextCheck::Ok;
    std::unordered_set<std::string_view, FoldedHash, FoldedEqual> sections_;
    std::unordered_map<Name, Span, FoldedHash, FoldedEqual> values_;
};

}  // namespace zkini
