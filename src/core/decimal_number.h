#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace gris {

// True for the ten decimal digits '0' to '9', whatever the locale.
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of `digits` when it holds digits of `base` (2 to 16; for the digits
// from 10 on, the letters A to F, capitals or small) and nothing else. Nothing for
// an empty text, any other character (a sign or a blank included), or a value
// beyond 64 bits. Leading zeros are taken: "007" is 7.
std::optional<uint64_t> ParseDigits(std::string_view digits, int base = 10);

// The value of a number written in plain decimal digits as a person writes it:
// no sign, and no leading zero unless the number is 0 itself. Nothing otherwise,
// so that each number has one spelling ("COM7", never "COM07").
std::optional<uint64_t> ParseCanonicalDecimal(std::string_view digits);

// The value of a whole decimal number: at most one sign, '+' or '-', then decimal
// digits and nothing else. Nothing for an empty text, a lone sign, any other
// character, or a value beyond the 64-bit signed range. "-0" is 0.
std::optional<int64_t> ParseDecimal(std::string_view text);

}  // namespace gris
