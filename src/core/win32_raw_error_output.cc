#include "core/raw_error_output.h"

#include <windows.h>

namespace gris {

void WriteRawError(std::string_view text) {
  // WriteFile rather than stdio, which may want memory of its own.
  const HANDLE error_output = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error_output == nullptr || error_output == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(error_output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace gris
