/*
 * Converts between stored text and values. IsStorableValue comes before EncodeValue, which does
 * not check its input; DecodeValue then takes off the one pair of quotes that EncodeValue put on.
 * ParseBool16 tries the words first and leaves other text to ParseDecimal.
 */
#include "ini_values.h"

#include <array>

#include "ini_text.h"

namespace zkini {
namespace {

constexpr bool IsQuote(char c) { return c == '"' || c == '\''; }

// Whether a stored text has one pair of matching quotes that reading drops.
constexpr bool IsQuoted(std::string_view s) { return s.size() >= 2 && IsQuote(s.front()) && s.front() == s.back(); }

struct BoolWord {
    std::string_view word;
    std::uint16_t value;
};
constexpr std::array<BoolWord, 6> kBoolWords{{
    {"true", 1}, {"false", 0}, {"yes", 1}, {"no", 0}, {"on", 1}, {"off", 0},
}};

constexpr std::uint32_t kUnsignedLimit = 0xFFFFu;
constexpr std::uint32_t kNegativeLimit = 0x8000u;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Needs a non-empty text, as it reads front() at once; ParseBool16 returns Empty before that can
// matter.
Bool16 ParseDecimal(std::string_view text) {
    bool negative = false;
    if (text.front() == '-' || text.front() == '+') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return {Bool16Status::NotANumber, 0};
    std::uint32_t magnitude = 0;
    bool tooLarge = false;
    for (char c : text) {
        if (!IsDigit(c)) return {Bool16Status::NotANumber, 0};
        // Keep reading digits after the limit so that "99999x" is not a
        // number rather than out of range.
        if (!tooLarge) {
            // The magnitude is at most 65535 before this step and so at most 655359 after it,
            // which cannot overflow 32 bits.
            magnitude = magnitude * 10 + static_cast<std::uint32_t>(c - '0');
            tooLarge = magnitude > kUnsignedLimit;
        }
    }
    if (tooLarge || (negative && magnitude > kNegativeLimit)) return {Bool16Status::OutOfRange, 0};
    // Two's complement in 16 bits: "-1" gives 0x10000 - 1 = 65535 and "-32768" gives 32768. The
    // mask brings "-0" from 0x10000 back to 0.
    const std::uint32_t pattern = negative ? (0x10000u - magnitude) & kUnsignedLimit : magnitude;
    return {Bool16Status::Ok, static_cast<std::uint16_t>(pattern)};
}

}  // namespace

std::string_view DecodeValue(std::string_view stored, ValueStyle style) {
    if (style == ValueStyle::ProfileQuotes && IsQuoted(stored)) return stored.substr(1, stored.size() - 2);
    return stored;
}

bool IsStorableValue(std::string_view value, ValueStyle style) {
    for (char c : value)
        if (c == '\0' || IsLineEndChar(c)) return false;
    // Surrounding blanks pass in the ProfileQuotes style because EncodeValue puts quotes around
    // them.
    if (style == ValueStyle::Raw && Trim(value).size() != value.size()) return false;
    return true;
}

EncodedValue EncodeValue(std::string_view value, ValueStyle style, std::string_view previous) {
    if (style == ValueStyle::Raw) return {0, value};
    // The same quote inside the value needs no escape: reading looks only at the first and last
    // characters.
    if (IsQuoted(previous)) return {previous.front(), value};
    // A value that has its own pair of quotes gets a second one, or reading would strip the first:
    // "a" is stored as ""a"".
    const bool needsQuotes = Trim(value).size() != value.size() || IsQuoted(value);
    return {needsQuotes ? '"' : '\0', value};
}

Bool16 ParseBool16(std::string_view text) {
    text = Trim(text);
    if (text.empty()) return {Bool16Status::Empty, 0};
    for (const auto& w : kBoolWords)
        if (EqualsIgnoreAsciiCase(text, w.word)) return {Bool16Status::Ok, w.value};
    return ParseDecimal(text);
}

std::string_view FormatBool16(std::uint16_t value) { return value != 0 ? "1" : "0"; }

}  // namespace zkini
