#pragma once

namespace gris {

// The first character of the user's regional decimal separator, or '.' when none
// can be read. Read once at start; does not change the program's own locale. Each
// platform defines it in a file named for it (posix_decimal_separator.cc).
char RegionalDecimalSeparator();

}  // namespace gris
