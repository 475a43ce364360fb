/*
 * Keeps the run's status, latest texts, row history and event ring under one mutex. Each Publish
 * method makes its event text first, changes the state in one locked step, then calls the listener
 * once the lock is released. A client takes its cursor from Subscribe and passes it to each
 * TakeEvents call.
 */
#include "serve/live_state.h"

#include <utility>

namespace gris {

LiveState::LiveState(RunStatus status, size_t event_capacity)
    : status_(std::move(status)), events_(event_capacity) {}

void LiveState::PublishReception(uint64_t index, bool whole, Text row_json, Text picture_pgm) {
  // Reads *row_json, so it must not be null; `picture_pgm` may be.
  auto event = std::make_shared<const std::string>(
      EventText("reception", std::to_string(index), *row_json));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++status_.receptions;
    if (whole) {
      ++status_.whole;
    } else {
      ++status_.failed;
    }
    // Without a picture, the last one stays with its own index, so the pair still matches though
    // the latest row is newer.
    if (picture_pgm) {
      latest_picture_ = std::move(picture_pgm);
      latest_picture_index_ = index;
    }
    // The history copies the pointer before the next line moves it away; the event below is shared
    // in the same order.
    history_.Add(row_json);
    latest_row_ = std::move(row_json);
    latest_reception_event_ = event;
    events_.Add(std::move(event));
  }
  Notify();
}

void LiveState::PublishPort(bool lost, const std::string& text) {
  std::string name;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    name = status_.port;
  }
  auto event =
      std::make_shared<const std::string>(EventText("port", "", PortJson(lost, name, text)));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty port_text is what StatusJson reports as connected.
    status_.port_text = lost ? text : "";
    events_.Add(std::move(event));
  }
  Notify();
}

void LiveState::PublishStats(const std::string& stats_json) {
  auto event = std::make_shared<const std::string>(EventText("stats", "", stats_json));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.Add(std::move(event));
  }
  Notify();
}

void LiveState::SetPublishedCounts(uint64_t published, uint64_t dropped) {
  std::lock_guard<std::mutex> lock(mutex_);
  status_.published = published;
  status_.publish_dropped = dropped;
}

LiveState::Text LiveState::LatestRow() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return latest_row_;
}

LiveState::Text LiveState::LatestPicture(uint64_t* index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  *index = latest_picture_index_;
  return latest_picture_;
}

std::vector<LiveState::Text> LiveState::History(size_t count) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return history_.Last(count);
}

std::string LiveState::StatusJsonText() const {
  RunStatus status;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    status = status_;
  }
  return StatusJson(status);
}

std::string LiveState::Subscribe(uint64_t* cursor) const {
  // The cursor and the status are taken under one lock, so no event falls between them.
  std::lock_guard<std::mutex> lock(mutex_);
  *cursor = events_.End();
  return StatusEventLocked();
}

std::string LiveState::TakeEvents(uint64_t* cursor, size_t max_bytes) const {
  std::string text;
  std::lock_guard<std::mutex> lock(mutex_);
  // A client left behind skips to the ring's end: the status and latest reception stand in for the
  // events it missed.
  if (events_.TakeFrom(cursor, max_bytes, &text) == EventRing::Take::kLeftBehind) {
    text = StatusEventLocked();
    if (latest_reception_event_) text += *latest_reception_event_;
    *cursor = events_.End();
  }
  return text;
}

// The caller holds mutex_, which is not recursive: locking it again here would deadlock.
std::string LiveState::StatusEventLocked() const {
  return EventText("status", "", StatusJson(status_));
}

void LiveState::Notify() const {
  if (listener_) listener_();
}

}  // namespace gris
