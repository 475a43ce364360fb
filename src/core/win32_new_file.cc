#include "core/new_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace gris {

// The C library Windows programs use here does not know fopen's "x": the file is
// made by _wopen with _O_EXCL, which fails on any name already there, and the
// descriptor handed to a stdio stream. The wide path reaches every name.
std::FILE* CreateExclusiveFile(const std::filesystem::path& path) {
  const int descriptor = ::_wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                                  _S_IREAD | _S_IWRITE);
  if (descriptor < 0) return nullptr;
  std::FILE* file = ::_fdopen(descriptor, "wb");
  if (file == nullptr) ::_close(descriptor);
  return file;
}

}  // namespace gris
