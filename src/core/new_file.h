#pragma once

#include <cstdio>
#include <filesystem>

namespace gris {

// Creates the file `path` for binary writing when no file, folder or link of that
// name exists (a link of that name is not followed), or fails with errno set
// (EEXIST when the name is taken) and gives null. A file of the user's is never
// overwritten. Each platform defines it in a file named for it
// (posix_new_file.cc), with the platform's own form of the path.
std::FILE* CreateExclusiveFile(const std::filesystem::path& path);

}  // namespace gris
