#pragma once

#include <windows.h>

#include <utility>

namespace gris {

// Owns one Win32 kernel object handle and closes it when destroyed; move-only, so
// no path, early return included, can leak or double-close it. Both of Win32's
// "no handle" values, null and INVALID_HANDLE_VALUE, count as none: what
// CreateFile gives on failure can be stored as it comes.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE Get() const { return handle_; }
  bool Valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  // Gives up ownership without closing.
  HANDLE Release() { return std::exchange(handle_, nullptr); }
  // Closes the handle held, if any, and takes `handle` instead.
  void Reset(HANDLE handle = nullptr) {
    if (Valid()) ::CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace gris
