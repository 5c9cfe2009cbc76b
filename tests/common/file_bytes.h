// A file's bytes read by path, by the test itself (not through a DLL under
// test); nothing when it cannot be opened.
#pragma once

#include <optional>
#include <string>

namespace zktest {

std::optional<std::string> FileBytes(const std::string& path);

}  // namespace zktest
