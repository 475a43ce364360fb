// Reading the whole numbers of the settings file.
//
// The text comes through NormaliseWord first, so it holds no spaces and its
// letters are capitals. Its form: tabs, at most one sign ("-" or "+"), an optional
// base mark ("$", "X" or "0X" for base 16, "%" for base 2, "&" for base 8, base 10
// without one), then at least one digit of the base and nothing else to the end
// (digits 0 to 9 and A to F). Any other text, or a magnitude over the limit of its
// base, gives 0 without a message.

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/settings.h"
#include "core/decimal_number.h"

namespace gris {
namespace {

constexpr uint64_t kMaxUnsigned32 = 4294967295u;
constexpr uint64_t kMaxPositiveDecimal = 2147483647u;
constexpr uint64_t kMaxNegativeDecimal = 2147483648u;

struct SignedMagnitude {
  bool negative = false;
  unsigned base = 10;
  uint64_t magnitude = 0;  // never above kMaxUnsigned32
};

// Splits the text into sign, base and magnitude; nothing when its form is broken
// or its magnitude passes 4294967295. The limits of each field are checked after.
std::optional<SignedMagnitude> ParseNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == '\t') ++i;

  SignedMagnitude number;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    number.negative = text[i] == '-';
    ++i;
  }

  std::string_view rest = text.substr(i);
  if (rest.starts_with('$') || rest.starts_with('X')) {
    number.base = 16;
    rest.remove_prefix(1);
  } else if (rest.starts_with("0X")) {
    number.base = 16;
    rest.remove_prefix(2);
  } else if (rest.starts_with('%')) {
    number.base = 2;
    rest.remove_prefix(1);
  } else if (rest.starts_with('&')) {
    number.base = 8;
    rest.remove_prefix(1);
  }

  // The digits from 10 on are the capitals A to F; the parser would take small
  // letters too, which the form does not.
  if (rest.find_first_of("abcdef") != std::string_view::npos) return std::nullopt;
  const std::optional<uint64_t> magnitude = ParseDigits(rest, static_cast<int>(number.base));
  if (!magnitude || *magnitude > kMaxUnsigned32) return std::nullopt;
  number.magnitude = *magnitude;
  return number;
}

}  // namespace

int32_t ReadSignedNumber(std::string_view text) {
  std::optional<SignedMagnitude> number = ParseNumber(text);
  if (!number) return 0;
  if (number->base == 10 &&
      number->magnitude > (number->negative ? kMaxNegativeDecimal : kMaxPositiveDecimal)) {
    return 0;
  }
  // Two's complement on 32 bits: the base-16 magnitude FFFFFFFF gives -1.
  auto bits = static_cast<uint32_t>(number->magnitude);
  if (number->negative) bits = 0u - bits;
  return static_cast<int32_t>(bits);
}

uint32_t ReadUnsignedNumber(std::string_view text) {
  std::optional<SignedMagnitude> number = ParseNumber(text);
  if (!number || number->negative) return 0;
  return static_cast<uint32_t>(number->magnitude);
}

}  // namespace gris
