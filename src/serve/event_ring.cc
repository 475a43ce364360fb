/*
 * Events are numbered without end and stored at their number modulo the ring's size, so clients
 * share one store and differ only in their cursors.
 */
#include "serve/event_ring.h"

#include <algorithm>

namespace gris {

EventRing::EventRing(size_t capacity) : events_(std::max<size_t>(capacity, 1)) {}

void EventRing::Add(Text event) {
  events_[next_ % events_.size()] = std::move(event);
  ++next_;
}

EventRing::Take EventRing::TakeFrom(uint64_t* cursor, size_t max_bytes, std::string* out) const {
  // With 4 slots and next_ at 6, events 2 to 5 remain.
  const uint64_t oldest = next_ > events_.size() ? next_ - events_.size() : 0;
  if (*cursor < oldest) return Take::kLeftBehind;
  if (*cursor >= next_) return Take::kNothing;
  size_t taken = 0;
  for (; *cursor < next_; ++*cursor, ++taken) {
    const std::string& text = *events_[*cursor % events_.size()];
    if (taken > 0 && out->size() + text.size() > max_bytes) break;
    out->append(text);
  }
  return Take::kEvents;
}

}  // namespace gris
