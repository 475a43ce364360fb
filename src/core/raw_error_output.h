#pragma once

#include <string_view>

namespace gris {

// Writes text to standard error at once, unbuffered and without asking for memory:
// the last words of a program that has run out of it. Each platform defines it in
// a file named for it (posix_raw_error_output.cc).
void WriteRawError(std::string_view text);

}  // namespace gris
