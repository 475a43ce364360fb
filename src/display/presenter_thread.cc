/*
 * Runs the presenter's work on its own thread and moves both sides through phase_ under one mutex.
 * Start waits for AwaitOpen to publish the area, and Open hands over a request and waits for
 * Opened or Failed; after that NoteChange wakes Sleep, and TellShown reports progress back. Each
 * wait tests the shared fields, so a notification sent before it is not lost. Stop joins the
 * thread and resets the state, so that Start can launch it again.
 */
#include "display/presenter_thread.h"

#include <utility>

namespace gris {

PresenterThread::PresenterThread(std::function<void()> presenter)
    : presenter_work_(std::move(presenter)) {}

bool PresenterThread::Start(Area* usable) {
  std::unique_lock lock(mutex_);
  if (phase_ == Phase::kNoThread) {
    phase_ = Phase::kStarting;
    presenter_ = std::thread(presenter_work_);
    // Waiting releases the mutex, which the new thread needs to leave kStarting; its work must
    // reach AwaitOpen or Failed, or this never returns.
    wake_.wait(lock, [&] { return phase_ != Phase::kStarting; });
  }
  if (phase_ != Phase::kFailed) {
    *usable = usable_;
    return true;
  }
  // Stop locks the same non-recursive mutex, so it must be free here.
  lock.unlock();
  Stop();
  return false;
}

bool PresenterThread::Open(Request request) {
  Area usable;
  if (!Start(&usable)) return false;
  std::unique_lock lock(mutex_);
  if (phase_ != Phase::kReady) return false;  // already open
  request_ = std::move(request);
  phase_ = Phase::kOpening;
  wake_.notify_all();
  wake_.wait(lock, [&] { return phase_ != Phase::kOpening; });
  if (phase_ == Phase::kOpen) return true;
  lock.unlock();
  Stop();
  return false;
}

void PresenterThread::NoteChange() {
  {
    std::lock_guard lock(mutex_);
    changed_ = true;
    // Runs with mutex_ held, so the callback must not call a method that locks it.
    if (wake_up_) wake_up_();
  }
  wake_.notify_all();
}

void PresenterThread::WaitUntilShown(int timeout_ms) {
  std::unique_lock lock(mutex_);
  if (phase_ != Phase::kOpen || !on_screen_ || request_.image == nullptr) return;
  // Read once: with generation 7 drawn and 5 shown, the wait ends when TellShown reports 7 or
  // more, whatever is drawn meanwhile.
  const uint64_t drawn = request_.image->Generation();
  wake_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    return stop_ || !on_screen_ || shown_generation_ >= drawn;
  });
}

bool PresenterThread::ClosedByUser() {
  std::lock_guard lock(mutex_);
  return phase_ == Phase::kOpen && !on_screen_;
}

void PresenterThread::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    if (wake_up_) wake_up_();
  }
  wake_.notify_all();
  // Joined without the lock, since the presenter needs it to see stop_ and finish.
  if (presenter_.joinable()) presenter_.join();
  std::lock_guard lock(mutex_);
  phase_ = Phase::kNoThread;
  stop_ = false;
  changed_ = false;
  on_screen_ = false;
  request_.image = nullptr;
}

void PresenterThread::Failed() { SetPhase(Phase::kFailed); }

std::optional<PresenterThread::Request> PresenterThread::AwaitOpen(const Area& usable) {
  std::unique_lock lock(mutex_);
  usable_ = usable;
  phase_ = Phase::kReady;
  wake_.notify_all();
  wake_.wait(lock, [&] { return stop_ || phase_ == Phase::kOpening; });
  if (stop_) return std::nullopt;
  return request_;
}

void PresenterThread::Opened() { SetPhase(Phase::kOpen); }

void PresenterThread::TellShown(uint64_t generation, bool on_screen) {
  {
    std::lock_guard lock(mutex_);
    shown_generation_ = generation;
    on_screen_ = on_screen;
  }
  wake_.notify_all();
}

bool PresenterThread::Sleep(std::optional<Clock::time_point> deadline) {
  std::unique_lock lock(mutex_);
  if (deadline) {
    wake_.wait_until(lock, *deadline, [&] { return stop_ || changed_; });
  } else {
    wake_.wait(lock, [&] { return stop_ || changed_; });
  }
  // Several changes told before this point merge into one wake-up.
  changed_ = false;
  return !stop_;
}

void PresenterThread::SetWakeUp(std::function<void()> wake_up) {
  std::lock_guard lock(mutex_);
  wake_up_ = std::move(wake_up);
}

bool PresenterThread::BeginOwnSleep() {
  std::lock_guard lock(mutex_);
  changed_ = false;
  return !stop_;
}

bool PresenterThread::StopAsked() {
  std::lock_guard lock(mutex_);
  return stop_;
}

void PresenterThread::SetPhase(Phase phase) {
  {
    std::lock_guard lock(mutex_);
    phase_ = phase;
  }
  wake_.notify_all();
}

}  // namespace gris
