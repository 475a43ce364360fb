#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "display/indexed_image.h"

namespace gris {

// The thread that shows a real window, and its hand-over with the drawing thread:
// the same on every platform. A platform's window (SdlWindow) owns one, gives it the
// presenter's work, which talks to the platform from Start until Stop, and answers
// Window's calls through the drawing side. Both sides wait on one mutex and
// condition variable; a presenter that sleeps on something of its own (the X
// connection) gives a way to wake it there with SetWakeUp.
class PresenterThread {
 public:
  using Clock = std::chrono::steady_clock;

  // The part of the display a window may take, in pixels.
  struct Area {
    int x = 0, y = 0, width = 0, height = 0;
  };
  // The window Open asks for: `image` stays alive and keeps its size until Stop.
  struct Request {
    int width = 0, height = 0;
    std::string title;
    IndexedImage* image = nullptr;
  };

  // `presenter` is the presenter's work, run on the thread from each Start.
  explicit PresenterThread(std::function<void()> presenter);
  ~PresenterThread() { Stop(); }
  PresenterThread(const PresenterThread&) = delete;
  PresenterThread& operator=(const PresenterThread&) = delete;

  // Drawing side.
  // Starts the presenter unless it runs, and waits until it has reached the display:
  // the area a window may take. False, with the presenter stopped, when it failed.
  bool Start(Area* usable);
  // Starts the presenter if need be, asks it for the window and waits for it. False
  // when a window is open already, or, with the presenter stopped, when it could not
  // be opened.
  bool Open(Request request);
  // The image changed: wakes the presenter, wherever it sleeps.
  void NoteChange();
  // Waits until the screen shows everything drawn into the image so far, or
  // `timeout_ms` has passed; at once when no window is on the screen.
  void WaitUntilShown(int timeout_ms);
  // The window asked for was opened and is no longer on the screen: the user closed it.
  bool ClosedByUser();
  // Asks the presenter to stop, waits for it to end, and forgets the window.
  void Stop();

  // Presenter side.
  // The display cannot be used, or the window not opened; the presenter then ends.
  void Failed();
  // Tells the area a window may take, then waits for Open or Stop: the window asked
  // for, or none when asked to stop.
  std::optional<Request> AwaitOpen(const Area& usable);
  // The window asked for is open, and shows nothing yet.
  void Opened();
  // The screen now shows the image up to `generation`, or, when `on_screen` is
  // false, nothing any more.
  void TellShown(uint64_t generation, bool on_screen);
  // Sleeps until `deadline` (none: until woken), a change is told, or a stop asked.
  // False when asked to stop.
  bool Sleep(std::optional<Clock::time_point> deadline);
  // For a presenter that sleeps on its own: `wake_up` is called, under the lock, for
  // every change told and for the stop, until another (or none) is set.
  void SetWakeUp(std::function<void()> wake_up);
  // Before such a sleep: forgets the changes told so far. False when asked to stop.
  bool BeginOwnSleep();
  bool StopAsked();

 private:
  // Where the presenter stands; the drawing thread waits on these changes.
  enum class Phase { kNoThread, kStarting, kReady, kOpening, kOpen, kFailed };

  void SetPhase(Phase phase);

  std::function<void()> presenter_work_;
  std::thread presenter_;
  std::mutex mutex_;
  std::condition_variable wake_;  // both ways: requests to the presenter, its replies
  Phase phase_ = Phase::kNoThread;
  bool stop_ = false;
  bool changed_ = false;
  std::function<void()> wake_up_;
  // The image's generation last pushed to the screen, and whether a window shows it.
  uint64_t shown_generation_ = 0;
  bool on_screen_ = false;
  Area usable_;
  Request request_;
};

}  // namespace gris
