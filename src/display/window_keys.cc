/*
 * Queues typed keys between threads under one mutex, with an atomic mirror of "not empty" for
 * polling without the lock and a callback told when that state changes.
 */
#include "display/window_keys.h"

#include <utility>

namespace gris {

void WindowKeys::Add(int key) {
  const std::lock_guard<std::mutex> lock(mutex_);
  keys_.push_back({key, Clock::now()});
  waiting_.store(true, std::memory_order_release);
  // Size 1 just after the push means the queue was empty; a second waiting key changes nothing.
  if (keys_.size() == 1 && ready_) ready_(true);
}

bool WindowKeys::Waiting() const { return waiting_.load(std::memory_order_acquire); }

std::optional<WindowKeys::Clock::time_point> WindowKeys::FirstKeyTime() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (keys_.empty()) return std::nullopt;
  return keys_.front().at;
}

std::optional<int> WindowKeys::Take() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (keys_.empty()) return std::nullopt;
  const int key = keys_.front().code;
  keys_.pop_front();
  waiting_.store(!keys_.empty(), std::memory_order_release);
  if (keys_.empty() && ready_) ready_(false);
  return key;
}

void WindowKeys::SetReadyFlag(ReadyFlag flag) {
  const std::lock_guard<std::mutex> lock(mutex_);
  ready_ = std::move(flag);
  // Keys may already be waiting, and Add would stay silent until the queue had emptied.
  if (ready_) ready_(!keys_.empty());
}

}  // namespace gris
