// Random hexadecimal digits for names that nobody, and no earlier run, can
// have taken: test files and folders live in folders that others may write,
// and a process id is soon reused.
#pragma once

#include <cstddef>
#include <string>

namespace zktest {

// 2 * bytes digits from the system's generator; throws if it fails.
std::wstring RandomHex(std::size_t bytes);

}  // namespace zktest
