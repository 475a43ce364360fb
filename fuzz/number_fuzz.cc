// The settings number reader on arbitrary text.
//
// ReadSignedNumber and ReadUnsignedNumber must never run into undefined behaviour
// (the sanitizers watch) and must agree with a plain reference of the rules below,
// on the raw text and on the text after NormaliseWord, as the reader sees it:
//   tabs; at most one sign; an optional base mark ("$", "X", "0X" base 16, "%"
//   base 2, "&" base 8); then at least one digit of the base (0-9, A-F) and nothing
//   else; the magnitude at most 2147483647 in base 10 (2147483648 after "-") and
//   4294967295 otherwise; for the unsigned reader a "-" gives 0 and 4294967295 is
//   the limit in every base. Broken text gives 0.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/settings.h"
#include "fuzz_check.h"

namespace {

struct Parsed {
  bool negative = false;
  int base = 10;
  unsigned __int128 magnitude = 0;  // saturates far above any limit
};

std::optional<Parsed> ReferenceParse(std::string_view text) {
  Parsed parsed;
  std::size_t i = text.find_first_not_of('\t');
  if (i == std::string_view::npos) return std::nullopt;
  if (text[i] == '+' || text[i] == '-') parsed.negative = text[i++] == '-';
  std::string_view rest = text.substr(i);
  if (rest.size() >= 2 && rest[0] == '0' && rest[1] == 'X') {
    parsed.base = 16, rest = rest.substr(2);
  } else if (!rest.empty() && (rest[0] == '$' || rest[0] == 'X')) {
    parsed.base = 16, rest = rest.substr(1);
  } else if (!rest.empty() && rest[0] == '%') {
    parsed.base = 2, rest = rest.substr(1);
  } else if (!rest.empty() && rest[0] == '&') {
    parsed.base = 8, rest = rest.substr(1);
  }
  if (rest.empty()) return std::nullopt;
  const std::string_view digits = "0123456789ABCDEF";
  for (char c : rest) {
    std::size_t digit = digits.find(c);
    if (digit == std::string_view::npos || static_cast<int>(digit) >= parsed.base) {
      return std::nullopt;
    }
    parsed.magnitude = parsed.magnitude * static_cast<unsigned>(parsed.base) + digit;
    if (parsed.magnitude > (static_cast<unsigned __int128>(1) << 40)) {
      parsed.magnitude = static_cast<unsigned __int128>(1) << 40;
    }
  }
  return parsed;
}

int32_t ReferenceSigned(std::string_view text) {
  std::optional<Parsed> parsed = ReferenceParse(text);
  if (!parsed) return 0;
  unsigned __int128 limit = parsed->base != 10 ? 4294967295u
                            : parsed->negative ? 2147483648u
                                               : 2147483647u;
  if (parsed->magnitude > limit) return 0;
  int64_t value = static_cast<int64_t>(parsed->magnitude);
  if (parsed->negative) value = -value;
  // The 32-bit two's-complement value: wrap into [-2^31, 2^31).
  value = ((value + 2147483648LL) % 4294967296LL + 4294967296LL) % 4294967296LL - 2147483648LL;
  return static_cast<int32_t>(value);
}

uint32_t ReferenceUnsigned(std::string_view text) {
  std::optional<Parsed> parsed = ReferenceParse(text);
  if (!parsed || parsed->negative || parsed->magnitude > 4294967295u) return 0;
  return static_cast<uint32_t>(parsed->magnitude);
}

void Check(std::string_view text) {
  const std::string shown(text);
  const int32_t got_signed = gris::ReadSignedNumber(text);
  const int32_t want_signed = ReferenceSigned(text);
  FUZZ_CHECK(got_signed == want_signed, "signed \"%s\": %d, reference %d", shown.c_str(),
             got_signed, want_signed);
  const uint32_t got_unsigned = gris::ReadUnsignedNumber(text);
  const uint32_t want_unsigned = ReferenceUnsigned(text);
  FUZZ_CHECK(got_unsigned == want_unsigned, "unsigned \"%s\": %u, reference %u", shown.c_str(),
             got_unsigned, want_unsigned);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Check(text);
  Check(gris::NormaliseWord(text));
  return 0;
}
