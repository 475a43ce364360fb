#include "record/csv_number.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <bit>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <locale>
#include <optional>
#include <random>
#include <sstream>
#include <string>

namespace gris {
namespace {

TEST(CsvReal, WritesTheShortestFormThatReadsBack) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {0.5, "0.5"},
      {-0.25, "-0.25"},
      {1.0 / 3, "0.3333333333333333"},
      {2.0 / 3, "0.6666666666666666"},
      {64.0, "64"},
      {65025.0, "65025"},
      {0.1 + 0.2, "0.30000000000000004"},  // 17 significant digits needed
      {0.1, "0.1"},
      {1e-6, "1e-06"},
      {-1.5e-7, "-1.5e-07"},
      {0.001, "0.001"},  // as long as 1e-03: the fixed form wins a tie
      {0.0001, "1e-04"},  // shorter than 0.0001
      {64.36411889596603, "64.36411889596603"},
      {9007199254740992.0, "9007199254740992"},  // 2^53
      {1e16, "1e+16"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {DBL_MAX, "1.7976931348623157e+308"},
      {DBL_MIN, "2.2250738585072014e-308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(CsvReal(c.value), c.text) << c.text;
}

// The digits of a decimal text without its sign, point, exponent and leading
// zeros ("-0.00125" gives "125").
std::string SignificantDigits(const std::string& text) {
  std::string digits;
  for (const char c : text.substr(0, text.find('e'))) {
    if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits += c;
  }
  return digits;
}

// The shortest text in scientific notation that reads back to `value`, found
// digit count after digit count with printf's correctly rounded forms (if any text
// of n digits reads back, the nearest one of n digits does).
std::string ShortestScientific(double value) {
  char text[64];
  for (int precision = 0; precision < 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*e", precision, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

bool SameBits(double a, double b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

TEST(CsvReal, RandomDoublesReadBackIdenticallyAndNoShorterTextWould) {
  std::mt19937_64 generator(20261215);
  std::uniform_real_distribution<double> typical(-70000.0, 70000.0);
  int scientific = 0;
  int fixed = 0;
  for (int i = 0; i < 4000; ++i) {
    // Half from every bit pattern (all magnitudes, subnormals and signs), half
    // from the range the measures take.
    const double value = (i % 2 == 0) ? std::bit_cast<double>(generator()) : typical(generator);
    if (!std::isfinite(value)) continue;
    const std::string text = CsvReal(value);
    SCOPED_TRACE(text);
    ASSERT_EQ(text.find(','), std::string::npos);
    char* end = nullptr;
    const double back = std::strtod(text.c_str(), &end);
    ASSERT_EQ(*end, '\0') << "not all of the text was read";
    ASSERT_TRUE(SameBits(back, value)) << "reads back as a different double";

    // Shortest: in scientific notation, exactly the shortest such text; in fixed
    // notation, no longer than it.
    const std::string shortest = ShortestScientific(value);
    if (text.find('e') != std::string::npos) {
      ++scientific;
      ASSERT_EQ(text, shortest);
    } else {
      ++fixed;
      ASSERT_LE(text.size(), shortest.size()) << shortest << " is shorter";
      // With a fractional part, no more digits than needed either. (A whole number
      // is written with all its digits: 1053595919869622656 is shorter than
      // 1.0535959198696227e+18.)
      if (text.find('.') != std::string::npos) {
        ASSERT_EQ(SignificantDigits(text), SignificantDigits(shortest));
      }
    }
  }
  // Both notations were met, or half the checks above never ran.
  EXPECT_GT(scientific, 1000);
  EXPECT_GT(fixed, 1000);
}

// A decimal comma for C++ streams, as a French locale has it.
class CommaDecimal : public std::numpunct<char> {
 protected:
  char do_decimal_point() const override { return ','; }
};

// Puts the whole program, C and C++ alike, under a decimal comma, and back to "C"
// at the end. The C library takes a real locale: an installed French or German one
// when there is one, otherwise one generated with localedef (from Debian's
// `locales` package) into a temporary folder named by LOCPATH. C++ streams take
// the comma from a facet of their own: glibc's newlocale, which a named C++ locale
// goes through, leaks a little memory under LOCPATH and would fail the sanitizer
// build.
class CommaLocale {
 public:
  CommaLocale() {
    if (TryInstalled()) return;
    Generate();
  }
  ~CommaLocale() {
    std::setlocale(LC_ALL, "C");
    std::locale::global(std::locale::classic());
    if (!folder_.empty()) {
      unsetenv("LOCPATH");
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
    }
  }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  // The locale in force, or nothing when none could be had.
  const std::optional<std::string>& name() const { return name_; }

 private:
  bool Use(const std::string& name) {
    if (std::setlocale(LC_ALL, name.c_str()) == nullptr) return false;
    if (std::string(std::localeconv()->decimal_point) != ",") {
      std::setlocale(LC_ALL, "C");
      return false;
    }
    std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    name_ = name;
    return true;
  }

  bool TryInstalled() {
    for (const char* name : {"fr_FR.UTF-8", "fr_FR.utf8", "de_DE.UTF-8", "de_DE.utf8", "fr_FR",
                             "de_DE"}) {
      if (Use(name)) return true;
    }
    return false;
  }

  void Generate() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "gris_comma_locale_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    const std::string command =
        "localedef -i fr_FR -f UTF-8 '" + folder_ + "/fr_FR.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return;
    setenv("LOCPATH", folder_.c_str(), 1);
    Use("fr_FR.UTF-8");
  }

  std::string folder_;
  std::optional<std::string> name_;
};

TEST(CsvReal, WritesAFullStopUnderACommaLocale) {
  CommaLocale comma;
  ASSERT_TRUE(comma.name().has_value())
      << "no locale with a decimal comma could be had: neither fr_FR nor de_DE is "
         "installed, and localedef could not generate fr_FR.UTF-8 (Debian's `locales` "
         "package brings it)";

  // The locale is in force for C and C++ formatting alike, or the checks below
  // would prove nothing.
  char printed[16];
  std::snprintf(printed, sizeof printed, "%g", 0.5);
  ASSERT_STREQ(printed, "0,5");
  std::ostringstream streamed;
  streamed.imbue(std::locale());
  streamed << 0.5;
  ASSERT_EQ(streamed.str(), "0,5");

  EXPECT_EQ(CsvReal(0.5), "0.5");
  EXPECT_EQ(CsvReal(-1234.25), "-1234.25");
  EXPECT_EQ(CsvReal(1.0 / 3), "0.3333333333333333");
  EXPECT_EQ(CsvReal(1e-6), "1e-06");
  EXPECT_EQ(CsvReal(64.36411889596603), "64.36411889596603");
}

}  // namespace
}  // namespace gris
