#pragma once

#include <chrono>

namespace gris {

// When a window's presenter repaints, for any platform: at most once a frame
// interval (about 60 times a second) while the drawing goes on, at once after the
// screen lost what it showed, and otherwise not at all. Plain state, no clock of its
// own and no window: the presenter tells it what happened and at what time, and asks
// what to do next.
//
// The presenter sleeps with no deadline only when idle, and the drawer wakes it only
// once it has cleared the wake-up flag (see IndexedImage), which it does when it
// finds nothing to paint. While the drawing comes faster than the frame interval, a
// paint that had to wait for its turn is followed by a sleep to the next turn: a
// wake-up before it could not be acted on anyway.
class RepaintPacing {
 public:
  using Time = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::milliseconds kFrameInterval{16};

  // What the presenter does next.
  enum class Action {
    kPaint,      // paint now (the whole window when PaintWhole)
    kWaitUntil,  // sleep until `until`, or until told of a change
    kIdle,       // nothing to paint: look once more for drawing, then sleep until woken
  };
  struct Step {
    Action action;
    Time until;  // for kWaitUntil only
  };

  // The screen lost what the window showed (uncovered, resized): the whole window is
  // painted at the next turn. A new pacing starts so, for a window just shown.
  void Exposed();
  // The image was drawn into since the last paint.
  void Changed();
  // What to do at `now`.
  Step Next(Time now);
  // A paint was made at `now`; `reached_screen` is false when it could not be pushed,
  // and the next paint is then of the whole window.
  void Painted(Time now, bool reached_screen);
  bool PaintWhole() const { return whole_; }

 private:
  bool exposed_ = true;
  bool whole_ = true;
  bool changed_ = false;
  // Whether the drawing comes faster than the frame interval: the last paint came
  // after a wait for its turn, and the next one does (`waited_`).
  bool busy_ = false;
  bool waited_ = false;
  Time next_paint_ = Time::min();
};

}  // namespace gris
