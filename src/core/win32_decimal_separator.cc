#include "core/decimal_separator.h"

#include <windows.h>

namespace gris {

char RegionalDecimalSeparator() {
  // The user's own regional settings, as Control Panel shows them; the program's C
  // locale is left alone, so nothing else it formats changes.
  wchar_t separator[8] = {};
  const int length = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator,
                                       sizeof separator / sizeof separator[0]);
  // A character outside ASCII has no one-byte form the status lines can draw.
  if (length <= 1 || separator[0] == L'\0' || separator[0] >= 0x80) return '.';
  return static_cast<char>(separator[0]);
}

}  // namespace gris
