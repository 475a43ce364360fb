#include "display/repaint_pacing.h"

namespace gris {

void RepaintPacing::Exposed() {
  exposed_ = true;
  whole_ = true;
}

void RepaintPacing::Changed() { changed_ = true; }

RepaintPacing::Step RepaintPacing::Next(Time now) {
  const bool due = exposed_ || changed_;
  if (due && now >= next_paint_) return {Action::kPaint, now};
  if (due || (busy_ && now < next_paint_)) {
    // Due but not yet its turn; or, busy, more drawing is likely before the next
    // turn, and a wake-up for it would only be slept through.
    waited_ = true;
    return {Action::kWaitUntil, next_paint_};
  }
  waited_ = false;
  return {Action::kIdle, now};
}

void RepaintPacing::Painted(Time now, bool reached_screen) {
  whole_ = !reached_screen;
  exposed_ = false;
  changed_ = false;
  next_paint_ = now + kFrameInterval;
  busy_ = waited_;
  waited_ = false;
}

}  // namespace gris
