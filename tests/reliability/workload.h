// What the children write and read, named the same way on both sides so that
// a parent can check a file without being told what went into it.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace zkrel {

// Joins the parts by appending: GCC 12 warns falsely (-Wrestrict) about some
// chains of std::string operator+ at -O3.
template <typename... Parts>
std::string Concat(const Parts&... parts) {
    std::string s;
    (s.append(parts), ...);
    return s;
}

// The flags the configuration library passes on every INI call.
inline constexpr uint16_t kIniFlags = 1;
inline constexpr int kValueBuffer = 256;

// Keys present before any child starts, which every reader must always find.
inline constexpr char kSeedSection[] = "Seed";
inline constexpr int kSeedKeys = 32;
inline std::string SeedKey(int i) { return Concat("seed.", std::to_string(i)); }
inline std::string SeedValue(int i) { return Concat("seeded value ", std::to_string(i * 7919)); }

// Concurrent writers: each writer its own section, each write a new key.
inline std::string WriterSection(int writer) { return Concat("Writer ", std::to_string(writer)); }
inline std::string WriterKey(int index) { return Concat("key.", std::to_string(index)); }
inline std::string WriterValue(int writer, int index) {
    return Concat("w", std::to_string(writer), "-", std::to_string(index), "-written-by-a-concurrent-writer");
}

// The loop writer's values: a sequence number, then padding whose length
// follows from the number, so that the file's size changes from write to
// write and a value cut short does not parse.
inline std::string LoopValue(int64_t n) {
    return Concat(std::to_string(n), "-", std::string(static_cast<size_t>(n % 29), 'x'), "|");
}

// The sequence number of a loop value, or -1 when the text is not one.
inline int64_t ParseLoopValue(std::string_view text) {
    int64_t n = -1;
    std::from_chars(text.data(), text.data() + text.size(), n);
    return n >= 0 && text == LoopValue(n) ? n : -1;
}

}  // namespace zkrel
