#pragma once

#include <cstdio>

#include "core/unique_resource.h"

namespace gris {

struct FileTraits {
  using Value = std::FILE*;
  static constexpr std::FILE* kNone = nullptr;
  static bool Valid(std::FILE* file) { return file != nullptr; }
  // A caller that must know whether the last bytes reached the disk closes the
  // file itself, with std::fclose(file.Release()), and looks at the result.
  static void Close(std::FILE* file) { std::fclose(file); }
};

// Owns one open stdio file and closes it when destroyed.
using UniqueFile = UniqueResource<FileTraits>;

}  // namespace gris
