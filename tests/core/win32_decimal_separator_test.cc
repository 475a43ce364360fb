#include "core/decimal_separator.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace gris {
namespace {

// Sets the user's own decimal separator, as the Region settings do, for one test,
// and puts the one found back after.
class UserDecimalSeparator {
 public:
  explicit UserDecimalSeparator(const wchar_t* separator) {
    wchar_t found[8] = {};
    if (::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, found, 8) > 0) original_ = found;
    set_ = ::SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator) != 0;
  }
  ~UserDecimalSeparator() {
    if (!original_.empty()) ::SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, original_.c_str());
  }
  bool set() const { return set_; }

 private:
  std::wstring original_;
  bool set_ = false;
};

TEST(Win32DecimalSeparator, IsTheOneOfTheUsersRegionalSettings) {
  struct Case {
    const wchar_t* setting;
    char expected;
  };
  // Arabic's own separator has no one-byte form for the status lines: '.' then.
  for (const Case& c : {Case{L",", ','}, Case{L".", '.'}, Case{L"\x066B", '.'}}) {
    UserDecimalSeparator user(c.setting);
    ASSERT_TRUE(user.set());
    EXPECT_EQ(RegionalDecimalSeparator(), c.expected) << c.expected;
  }
}

}  // namespace
}  // namespace gris
