// How values look in the file: the optional pair of quotes of the Windows
// profile functions, and the 16-bit boolean.
#pragma once

#include <cstdint>
#include <string_view>

namespace zkini {

enum class ValueStyle {
    Raw,             // values are stored and read as they stand
    ProfileQuotes,   // one pair of matching quotes around a stored value is not part of it
};

// A value as it goes into the file: `text`, wrapped in `quote` unless that
// is 0.
struct EncodedValue {
    char quote = 0;
    std::string_view text;

    std::size_t size() const { return text.size() + (quote != 0 ? 2 : 0); }
};

// The value a trimmed stored text stands for.
std::string_view DecodeValue(std::string_view stored, ValueStyle style);

// Whether `value` can be stored on one line so that DecodeValue gives it back
// exactly: no CR, LF or NUL, and in the raw style no surrounding blanks
// (they would be trimmed away).
bool IsStorableValue(std::string_view value, ValueStyle style);

// The stored form of a storable value. `previous` is the stored text it
// replaces, if any: a value that was quoted stays quoted with the same quote.
EncodedValue EncodeValue(std::string_view value, ValueStyle style, std::string_view previous = {});

enum class Bool16Status { Ok, Empty, NotANumber, OutOfRange };
struct Bool16 {
    Bool16Status status = Bool16Status::Empty;
    std::uint16_t value = 0;
};

// Decimal 0..65535, or -32768..-1 as their 16-bit pattern, or true/false,
// yes/no, on/off in any case; blanks around the text are ignored.
Bool16 ParseBool16(std::string_view text);

// "1" for any non-zero value, else "0", so that integer readers see 1 or 0.
std::string_view FormatBool16(std::uint16_t value);

}  // namespace zkini
