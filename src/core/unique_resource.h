#pragma once

#include <utility>

namespace gris {

// Owns one resource of the system (a descriptor, a handle, an open file) and gives
// it back when destroyed; move-only, so no path, early return included, can leak it
// or give it back twice. `Traits` says what the resource is: its `Value` type, the
// value `kNone` that holds none, `Valid(value)`, and `Close(value)`, which gives a
// valid one back.
template <typename Traits>
class UniqueResource {
 public:
  using Value = typename Traits::Value;

  UniqueResource() = default;
  explicit UniqueResource(Value value) : value_(value) {}
  ~UniqueResource() { Reset(); }
  UniqueResource(UniqueResource&& other) noexcept : value_(other.Release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;

  Value Get() const { return value_; }
  bool Valid() const { return Traits::Valid(value_); }
  // Gives up ownership without closing.
  Value Release() { return std::exchange(value_, Traits::kNone); }
  // Closes the resource held, if any, and takes `value` instead.
  void Reset(Value value = Traits::kNone) {
    if (Valid()) Traits::Close(value_);
    value_ = value;
  }

 private:
  Value value_ = Traits::kNone;
};

}  // namespace gris
