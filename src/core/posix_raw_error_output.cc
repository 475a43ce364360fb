#include "core/raw_error_output.h"

#include <unistd.h>

namespace gris {

void WriteRawError(std::string_view text) {
  // write() rather than stdio, which may want memory of its own.
  const ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
  (void)ignored;
}

}  // namespace gris
