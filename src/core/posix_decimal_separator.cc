#include "core/decimal_separator.h"

#include <langinfo.h>
#include <locale.h>

namespace gris {

char RegionalDecimalSeparator() {
  // A private locale object from the user's regional settings: the program's own
  // locale stays "C", so nothing else it formats changes.
  locale_t regional = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (regional == static_cast<locale_t>(nullptr)) return '.';
  const char* separator = nl_langinfo_l(RADIXCHAR, regional);
  const char result = (separator != nullptr && separator[0] != '\0') ? separator[0] : '.';
  freelocale(regional);
  return result;
}

}  // namespace gris
