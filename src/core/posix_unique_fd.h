#pragma once

#include <unistd.h>

#include "core/unique_resource.h"

namespace gris {

struct FdTraits {
  using Value = int;
  static constexpr int kNone = -1;
  static bool Valid(int fd) { return fd >= 0; }
  // close() is not retried on EINTR: on Linux the descriptor is gone either way.
  static void Close(int fd) { ::close(fd); }
};

// Owns one file descriptor and closes it when destroyed.
using UniqueFd = UniqueResource<FdTraits>;

}  // namespace gris
