#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace gris {

// The keys typed in the window, in the order they came: the window's presenter
// thread adds them as its events arrive, the drawing thread takes them through the
// run's console (WindowKeyConsole). Each key is a character as the console gives
// it, or a code of core/keys.h, with the time it came, so that the console can put
// it among its own keys. Thread-safe; made before the window and kept after it.
class WindowKeys {
 public:
  using Clock = std::chrono::steady_clock;
  // Told, under the queue's lock, whether keys wait: once with the present state when
  // set, then at every change, so that something a platform waits on (an eventfd, an
  // event) is ready exactly while a key waits.
  using ReadyFlag = std::function<void(bool waiting)>;

  WindowKeys() = default;
  WindowKeys(const WindowKeys&) = delete;
  WindowKeys& operator=(const WindowKeys&) = delete;

  // Presenter side: a key typed now.
  void Add(int key);

  // Drawing side. Waiting is asked at every pass of the loop: it takes no lock.
  bool Waiting() const;
  // When the first waiting key came; none when no key waits.
  std::optional<Clock::time_point> FirstKeyTime() const;
  // Takes the first waiting key; none when no key waits.
  std::optional<int> Take();

  // Sets the flag told of the waiting keys (none: no flag).
  void SetReadyFlag(ReadyFlag flag);

 private:
  struct Key {
    int code;
    Clock::time_point at;
  };

  mutable std::mutex mutex_;
  std::deque<Key> keys_;
  std::atomic<bool> waiting_{false};  // !keys_.empty(), kept under the lock
  ReadyFlag ready_;
};

}  // namespace gris
