// The floors' paths in UTF-16, converted once where a row is built, so that
// each floor calls the wide functions as the support library does rather
// than an ANSI call that converts again on every call.
#pragma once

#include <string>

namespace zkbench {

// From the ANSI code page; empty where the text does not convert.
std::wstring Wide(const std::string& text);

}  // namespace zkbench
