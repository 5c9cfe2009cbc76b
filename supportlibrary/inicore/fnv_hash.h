// The 64-bit FNV-1a hash: cheap, and good enough to spread names over a hash
// table or to pick among choices.
#pragma once

#include <cstdint>
#include <string_view>

namespace zkini {

inline constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
inline constexpr std::uint64_t kFnvPrime = 1099511628211ull;

// Hashes the bytes on from `hash`, each first mapped by fold (to hash
// without letter case, for example).
template <typename Fold>
constexpr std::uint64_t FnvHash(std::string_view bytes, std::uint64_t hash, Fold fold) {
    for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(fold(c))) * kFnvPrime;
    return hash;
}

constexpr std::uint64_t FnvHash(std::string_view bytes) {
    return FnvHash(bytes, kFnvOffset, [](char c) { return c; });
}

}  // namespace zkini
