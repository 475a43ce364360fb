#include "core/new_file.h"

namespace gris {

// "x": the name must be new; a link of that name is not followed.
std::FILE* CreateExclusiveFile(const std::filesystem::path& path) {
  return std::fopen(path.c_str(), "wbx");
}

}  // namespace gris
