// UTF-16, as Windows hands out paths, arguments and messages, and UTF-8, as
// the tool works and prints inside.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zktirnctl {

// Exact conversions: nothing when the text is not valid UTF-16 (an unpaired
// surrogate) or not valid UTF-8.
std::optional<std::string> Utf8FromWide(std::wstring_view wide);
std::optional<std::wstring> WideFromUtf8(std::string_view utf8);

// For messages only: what cannot be converted becomes U+FFFD, so a file name
// that is not valid UTF-16 can still be shown.
std::string Utf8ForDisplay(std::wstring_view wide);
// A path as zksupt64.dll gives it, in the ANSI code page, for messages; a
// byte the code page does not map is shown as Printable shows it.
std::string Utf8ForDisplayFromAnsi(std::string_view ansi);

// Bytes from outside (a document, a file name) made fit to print in a
// message: valid UTF-8 is kept, an invalid byte becomes \xNN and a control
// character \u00NN, so that no input can end a line, start a terminal's
// escape sequence or forge a line of the tool's own. Longer than maxBytes,
// it is cut on a character boundary and ends in "...".
std::string Printable(std::string_view bytes, size_t maxBytes = std::string_view::npos);
// The same, but the end of bytes is kept: "..." and at most the last
// maxBytes of them, from a character boundary.
std::string PrintableEnd(std::string_view bytes, size_t maxBytes);

}  // namespace zktirnctl
