/*
 * Pins down which texts count as numbers for three parsers of rising or differing strictness, and
 * the exact limits where a value no longer fits. Each test runs a table of texts through one
 * parser and expects either the value or no value at all, never a clamped or partial one.
 */
#include "core/decimal_number.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

namespace gris {
namespace {

TEST(IsDigitTest, TakesTheTenDigitsOnly) {
  for (char c = '0'; c <= '9'; ++c) EXPECT_TRUE(IsDigit(c)) << c;
  // '/' and ':' are the neighbours of '0' and '9' in ASCII, so they catch a range that is off by
  // one. '\xB2' is negative where char is signed.
  for (char c : {'/', ':', 'a', 'A', ' ', '+', '-', '\0', '\xB2'}) EXPECT_FALSE(IsDigit(c)) << c;
}

TEST(ParseDigitsTest, TakesDigitsOfTheBaseAndNothingElse) {
  struct Case {
    std::string_view text;
    int base;
    std::optional<uint64_t> value;
  };
  // The two texts around 2^64 differ only in the last digit: 1844674407370955161 * 10 still fits,
  // and adding 5 does too, but adding 6 overflows. So the check must cover the addition as well as
  // the multiplication.
  const Case cases[] = {
      {"0", 10, 0},
      {"7", 10, 7},
      {"007", 10, 7},
      {"4294967296", 10, 4294967296u},
      {"18446744073709551615", 10, UINT64_MAX},  // 2^64 - 1
      {"18446744073709551616", 10, std::nullopt},  // 2^64
      {"99999999999999999999999", 10, std::nullopt},
      {"", 10, std::nullopt},
      {"+5", 10, std::nullopt},
      {"-5", 10, std::nullopt},
      {" 5", 10, std::nullopt},
      {"5 ", 10, std::nullopt},
      {"12x", 10, std::nullopt},
      {"1.0", 10, std::nullopt},
      {"A", 10, std::nullopt},
      {"FF", 16, 255},
      {"ff", 16, 255},
      {"FFFFFFFF", 16, 4294967295u},
      {"G", 16, std::nullopt},
      {"101", 2, 5},
      {"102", 2, std::nullopt},
      {"777", 8, 511},
      {"8", 8, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseDigits(c.text, c.base), c.value) << "'" << c.text << "' base " << c.base;
  }
}

TEST(ParseCanonicalDecimalTest, RefusesSignsAndLeadingZeros) {
  struct Case {
    std::string_view text;
    std::optional<uint64_t> value;
  };
  // Each number has one accepted spelling: a lone "0" passes, while "00" and "031" are refused
  // although ParseDigits would take them.
  for (const Case& c : {Case{"0", 0}, Case{"31", 31}, Case{"255", 255}, Case{"00", std::nullopt},
                        Case{"031", std::nullopt}, Case{"+3", std::nullopt},
                        Case{"", std::nullopt}, Case{"3a", std::nullopt}}) {
    EXPECT_EQ(ParseCanonicalDecimal(c.text), c.value) << "'" << c.text << "'";
  }
}

TEST(ParseDecimalTest, TakesOneSignThenDigitsWithinSixtyFourBits) {
  struct Case {
    std::string_view text;
    std::optional<int64_t> value;
  };
  // The negative side reaches one further: the magnitude 2^63 is valid only after a minus. 2^64
  // does not even fit the unsigned magnitude and would wrap to 0 if that went unnoticed.
  const Case cases[] = {
      {"0", 0},
      {"42", 42},
      {"+42", 42},
      {"-42", -42},
      {"-0", 0},
      {"+007", 7},
      {"9223372036854775807", INT64_MAX},     // 2^63 - 1
      {"9223372036854775808", std::nullopt},  // 2^63
      {"-9223372036854775808", INT64_MIN},    // -2^63
      {"-9223372036854775809", std::nullopt},
      {"18446744073709551616", std::nullopt},  // 2^64: past the magnitude too
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"-+5", std::nullopt},
      {"--5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5x", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.value) << "'" << c.text << "'";
}

}  // namespace
}  // namespace gris
