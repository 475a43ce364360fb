/*
 * Finds the running program's own path through the /proc/self/exe link.
 */
#include "app/program_path.h"

#include <unistd.h>

#include <climits>

namespace gris {

std::string ProgramPath() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  // Any failure gives an empty string; readlink adds no ending null, so the length is passed on.
  if (length <= 0) return {};
  return std::string(path, static_cast<size_t>(length));
}

}  // namespace gris
