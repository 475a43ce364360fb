#include "core/decimal_number.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace gris {

std::optional<uint64_t> ParseDigits(std::string_view digits, int base) {
  // std::from_chars takes a '-' for a signed type only, so for this unsigned one a
  // sign is another character; it stops at the first character that is no digit,
  // which is checked by the end it reached.
  uint64_t value = 0;
  const char* const end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value, base);
  if (digits.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::optional<uint64_t> ParseCanonicalDecimal(std::string_view digits) {
  if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
  return ParseDigits(digits);
}

std::optional<int64_t> ParseDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const std::optional<uint64_t> magnitude = ParseDigits(text);
  if (!magnitude) return std::nullopt;
  constexpr uint64_t kLargestPositive = std::numeric_limits<int64_t>::max();
  if (*magnitude > kLargestPositive + (negative ? 1 : 0)) return std::nullopt;
  // Negated in unsigned arithmetic, so the magnitude 2^63 gives the lowest int64.
  return static_cast<int64_t>(negative ? 0 - *magnitude : *magnitude);
}

}  // namespace gris
