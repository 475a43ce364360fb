/*
 * Keeps batches of messages in serial order, moves each message from waiting to in flight to its
 * end, and counts a batch once, as published or dropped. Serials run on without a gap from batch
 * to batch, so a serial alone leads back to its batch and entry. The counters waiting_ and
 * in_flight_ mirror the entries' states and must change together with them.
 */
#include "publish/publish_queue.h"

#include <algorithm>
#include <utility>

namespace gris {

void PublishQueue::Add(std::vector<MqttMessage> batch) {
  if (batch.empty()) return;
  Batch added{next_serial_, {}, batch.size()};
  for (MqttMessage& message : batch) {
    if (message.retain) {
      // The topic is read before the message is moved from below. The new batch joins batches_
      // only after the loop, so this reaches older batches only.
      Supersede(message.topic);
      waiting_retained_[message.topic] = next_serial_;
    }
    added.entries.push_back({std::make_shared<const MqttMessage>(std::move(message))});
    ++next_serial_;
  }
  waiting_ += added.entries.size();
  batches_.push_back(std::move(added));
  PopFinished();
  // When every older batch has a message in flight, the new one is itself the oldest idle batch:
  // with a limit of 2 and both in flight, a third is dropped at once.
  while (batches_.size() > limit_ && DropOldestIdle()) {
  }
}

std::vector<PublishQueue::Outgoing> PublishQueue::TakeWaiting(std::size_t room) {
  std::vector<Outgoing> taken;
  for (Batch& batch : batches_) {
    if (taken.size() >= room || waiting_ == 0) break;
    for (std::size_t i = 0; i < batch.entries.size() && taken.size() < room; ++i) {
      Entry& entry = batch.entries[i];
      if (entry.state != State::kWaiting) continue;
      entry.state = State::kInFlight;
      --waiting_;
      ++in_flight_;
      taken.push_back({batch.first_serial + i, entry.message});
    }
  }
  return taken;
}

void PublishQueue::Acknowledged(uint64_t serial) { Land(serial, State::kDone); }

void PublishQueue::Discard(uint64_t serial) { Land(serial, State::kDiscarded); }

void PublishQueue::Land(uint64_t serial, State state) {
  Batch* batch = BatchOf(serial);
  if (batch == nullptr) return;
  Entry& entry = batch->entries[serial - batch->first_serial];
  // A repeated acknowledgement, or one for a message since returned to waiting, must not lower
  // in_flight_ or close the entry twice.
  if (entry.state != State::kInFlight) return;
  entry.state = state;
  entry.message.reset();
  --in_flight_;
  if (state == State::kDiscarded) batch->failed = true;
  Close(*batch);
  PopFinished();
}

void PublishQueue::ReturnInFlight() {
  for (Batch& batch : batches_) {
    for (Entry& entry : batch.entries) {
      if (entry.state != State::kInFlight) continue;
      entry.state = State::kWaiting;
      ++waiting_;
    }
  }
  in_flight_ = 0;
}

void PublishQueue::DropUnsent() {
  auto unsent = [](const Entry& entry) { return entry.state == State::kWaiting; };
  for (auto batch = batches_.begin(); batch != batches_.end();) {
    const auto count = std::count_if(batch->entries.begin(), batch->entries.end(), unsent);
    if (count == 0) {
      ++batch;
      continue;
    }
    waiting_ -= static_cast<std::size_t>(count);
    // Messages in flight go with their batch; a later acknowledgement of one finds no batch and is
    // ignored.
    in_flight_ -= static_cast<std::size_t>(std::count_if(
        batch->entries.begin(), batch->entries.end(),
        [](const Entry& entry) { return entry.state == State::kInFlight; }));
    ++dropped_;
    batch = batches_.erase(batch);
  }
}

PublishQueue::Batch* PublishQueue::BatchOf(uint64_t serial) {
  // With batches starting at 1 (3 entries) and 4 (2 entries), serial 5 gives the second, offset 1.
  // Once that batch is dropped, the search lands on the first, where offset 4 is past its entries:
  // null.
  auto after = std::upper_bound(batches_.begin(), batches_.end(), serial,
                                [](uint64_t s, const Batch& b) { return s < b.first_serial; });
  if (after == batches_.begin()) return nullptr;
  Batch& batch = *std::prev(after);
  return serial - batch.first_serial < batch.entries.size() ? &batch : nullptr;
}

void PublishQueue::Close(Batch& batch) {
  if (--batch.open == 0) ++(batch.failed ? dropped_ : published_);
}

// Only one retained message a topic ever waits: the newest.
void PublishQueue::Supersede(const std::string& topic) {
  auto found = waiting_retained_.find(topic);
  if (found == waiting_retained_.end()) return;
  const uint64_t serial = found->second;
  waiting_retained_.erase(found);
  Batch* batch = BatchOf(serial);
  if (batch == nullptr) return;
  Entry& entry = batch->entries[serial - batch->first_serial];
  // TakeWaiting leaves the topic's serial in the map, so it may name a message already in flight,
  // which can no longer be withdrawn.
  if (entry.state != State::kWaiting) return;
  entry.state = State::kSuperseded;
  entry.message.reset();
  --waiting_;
  Close(*batch);
}

bool PublishQueue::DropOldestIdle() {
  auto idle = std::find_if(batches_.begin(), batches_.end(), [](const Batch& batch) {
    return std::none_of(batch.entries.begin(), batch.entries.end(),
                        [](const Entry& entry) { return entry.state == State::kInFlight; });
  });
  if (idle == batches_.end()) return false;
  for (const Entry& entry : idle->entries) {
    if (entry.state == State::kWaiting) --waiting_;
  }
  // A batch with nothing open was already counted by Close and only lingered behind an unfinished
  // one.
  if (idle->open > 0) ++dropped_;
  batches_.erase(idle);
  return true;
}

void PublishQueue::PopFinished() {
  while (!batches_.empty() && batches_.front().open == 0) batches_.pop_front();
}

}  // namespace gris
