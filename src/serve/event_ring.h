#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "serve/shared_text.h"

namespace gris {

// The last events sent to the live view's clients, each an event's whole text, kept
// once for every client. A client holds a cursor: the number of the next event it
// is to get. A client that reads falls behind by no more than what it has not yet
// taken; one that stops reading is left behind once `capacity` newer events have
// come, and is then told so (it has to start again from the present state), so
// that what waits for a client is bounded whatever it does. Not locked: its owner
// locks.
class EventRing {
 public:
  using Text = SharedText;

  explicit EventRing(size_t capacity);

  // Keeps the event, the oldest one dropped when full.
  void Add(Text event);
  // The cursor of a client that gets the events from now on.
  uint64_t End() const { return next_; }

  enum class Take { kEvents, kNothing, kLeftBehind };
  // Appends to *out the events from *cursor on, whole, in order, until the next one
  // would take *out past `max_bytes` (at least one is taken), and moves the cursor
  // past them. kLeftBehind, with nothing taken, when an event the cursor had not
  // reached was dropped.
  Take TakeFrom(uint64_t* cursor, size_t max_bytes, std::string* out) const;

 private:
  std::vector<Text> events_;  // event n at n % capacity
  uint64_t next_ = 0;         // number of the next event added
};

}  // namespace gris
