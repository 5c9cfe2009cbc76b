// How large a file may be to be taken for an INI file: the editor refuses to
// make a larger one, and readers refuse to read one.
#pragma once

#include <cstddef>

namespace zkini {

inline constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;

}  // namespace zkini
