#include "record/record_files.h"

#include <cerrno>
#include <system_error>

#include "core/new_file.h"

namespace gris {
namespace {

namespace fs = std::filesystem;

// Past this many "-<n>" suffixes something other than earlier runs is in the way.
constexpr int kMaxFolderSuffix = 10000;

bool Failed(const std::error_code& code, std::string* error) {
  *error = code.message();
  return false;
}

// The reason of the stdio call that just failed; stdio sets errno on this system.
bool FailedWithErrno(int error_number, std::string* error) {
  return Failed(std::error_code(error_number != 0 ? error_number : EIO, std::generic_category()),
                error);
}

}  // namespace

bool MakeNewFolder(const fs::path& base, fs::path* made, std::string* error) {
  for (int suffix = 1; suffix <= kMaxFolderSuffix; ++suffix) {
    *made = base;
    if (suffix > 1) {
      *made += '-';
      *made += std::to_string(suffix);
    }
    std::error_code code;
    // Makes the folder or tells that the name was taken: never shares one.
    if (fs::create_directory(*made, code)) return true;
    if (code) return Failed(code, error);
  }
  return FailedWithErrno(EEXIST, error);
}

UniqueFile CreateNewFile(const fs::path& path, std::string* error) {
  errno = 0;
  UniqueFile file(CreateExclusiveFile(path));
  if (!file.Valid()) {
    FailedWithErrno(errno, error);
    return file;
  }
  std::setvbuf(file.Get(), nullptr, _IONBF, 0);
  return file;
}

bool WriteAll(std::FILE* file, std::string_view bytes, std::string* error) {
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size()) return true;
  return FailedWithErrno(errno, error);
}

bool WriteNewFile(const fs::path& path, std::string_view bytes, std::string* error) {
  UniqueFile file = CreateNewFile(path, error);
  if (!file.Valid()) return false;
  bool written = WriteAll(file.Get(), bytes, error);
  errno = 0;
  // Some file systems tell of a failed write only when the file is closed.
  if (std::fclose(file.Release()) != 0 && written) written = FailedWithErrno(errno, error);
  if (written) return true;
  std::error_code ignored;
  fs::remove(path, ignored);
  return false;
}

bool ReplaceFile(const fs::path& path, std::string_view bytes, std::string* error) {
  fs::path temporary = path;
  temporary += ".tmp";
  std::error_code code;
  fs::remove(temporary, code);  // left by a run that ended half way, if any
  if (!WriteNewFile(temporary, bytes, error)) return false;
  fs::rename(temporary, path, code);
  if (!code) return true;
  std::error_code ignored;
  fs::remove(temporary, ignored);
  return Failed(code, error);
}

}  // namespace gris
