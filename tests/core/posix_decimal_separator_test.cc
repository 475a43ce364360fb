#include <stdlib.h>

#include <gtest/gtest.h>

#include "core/decimal_separator.h"

namespace gris {
namespace {

TEST(RegionalDecimalSeparator, FallsBackToAFullStop) {
  // Whatever the machine's locales, the answer is one printable character; in the
  // C locale (no regional settings) it is the full stop.
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(RegionalDecimalSeparator(), '.');
  unsetenv("LC_ALL");
}

}  // namespace
}  // namespace gris
