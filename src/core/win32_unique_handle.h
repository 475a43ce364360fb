#pragma once

#include <windows.h>

#include "core/unique_resource.h"

namespace gris {

// Both of Win32's "no handle" values, null and INVALID_HANDLE_VALUE, count as none:
// what CreateFile gives on failure can be stored as it comes.
struct HandleTraits {
  using Value = HANDLE;
  static constexpr HANDLE kNone = nullptr;
  static bool Valid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE handle) { ::CloseHandle(handle); }
};

// Owns one Win32 kernel object handle and closes it when destroyed.
using UniqueHandle = UniqueResource<HandleTraits>;

}  // namespace gris
