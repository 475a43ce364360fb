#include "core/folders.h"

#include <system_error>

namespace gris {
namespace {

namespace fs = std::filesystem;

// True when the nearest of the path's parents that exists is no folder. Windows
// tells a path through a file as missing, where Linux says that it is not a folder.
bool LeadsThroughAFile(const fs::path& path) {
  std::error_code ignored;
  for (fs::path parent = path.parent_path(); !parent.empty(); parent = parent.parent_path()) {
    const fs::file_status status = fs::status(parent, ignored);
    if (fs::exists(status)) return !fs::is_directory(status);
    if (parent == parent.parent_path()) break;
  }
  return false;
}

bool Make(const fs::path& path, bool with_parents, std::string* error) {
  std::error_code code;
  if (path.empty()) {
    code = std::make_error_code(std::errc::no_such_file_or_directory);
  } else if (with_parents) {
    fs::create_directories(path, code);
  } else {
    fs::create_directory(path, code);
  }
  // A folder made by someone else meanwhile is fine; anything else in the way is
  // not a folder, whether it has the name itself or one of the parents'.
  const bool in_the_way =
      code == std::errc::file_exists ||
      (code == std::errc::no_such_file_or_directory && LeadsThroughAFile(path)) ||
      (!code && !fs::is_directory(path, code));
  if (in_the_way) code = std::make_error_code(std::errc::not_a_directory);
  if (!code) return true;
  *error = code.message();
  return false;
}

}  // namespace

bool MakeFolder(const fs::path& path, std::string* error) { return Make(path, false, error); }

bool MakeFolders(const fs::path& path, std::string* error) { return Make(path, true, error); }

}  // namespace gris
