#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "publish/mqtt_client.h"

namespace gris {

// The batches waiting for the broker, in order, and what became of each of their
// messages. Not thread-safe: the client guards it with its lock. Each message has a
// serial number of its own, by which the sender reports it handed over and
// acknowledged.
class PublishQueue {
 public:
  struct Outgoing {
    uint64_t serial;
    std::shared_ptr<const MqttMessage> message;
  };

  explicit PublishQueue(std::size_t limit) : limit_(limit == 0 ? 1 : limit) {}

  // Appends a batch. Its retained messages supersede the same topics' retained
  // messages still waiting in older batches; beyond the limit, the oldest batch
  // with nothing in flight is dropped and counted.
  void Add(std::vector<MqttMessage> batch);
  // Hands over up to `room` waiting messages in order, marked in flight.
  std::vector<Outgoing> TakeWaiting(std::size_t room);
  // The broker acknowledged this message; its batch is published once every
  // message of it is.
  void Acknowledged(uint64_t serial);
  // The library would not take this message (a topic it refuses): its batch is
  // counted dropped rather than published.
  void Discard(uint64_t serial);
  // The connection broke: every message in flight waits to be sent again.
  void ReturnInFlight();
  // The end: each batch with a message never handed over is dropped and counted.
  void DropUnsent();

  std::size_t InFlight() const { return in_flight_; }
  std::size_t Batches() const { return batches_.size(); }
  bool HasWaiting() const { return waiting_ > 0; }
  uint64_t Published() const { return published_; }
  uint64_t Dropped() const { return dropped_; }

 private:
  enum class State { kWaiting, kInFlight, kDone, kSuperseded, kDiscarded };
  struct Entry {
    std::shared_ptr<const MqttMessage> message;
    State state = State::kWaiting;
  };
  struct Batch {
    uint64_t first_serial;
    std::vector<Entry> entries;
    std::size_t open;  // entries neither acknowledged nor superseded
    bool failed = false;
  };

  // A message in flight is over: acknowledged (kDone) or refused (kDiscarded).
  void Land(uint64_t serial, State state);
  // The batch holding this serial, if still queued.
  Batch* BatchOf(uint64_t serial);
  // One more entry of the batch is over; the batch is published with its last.
  void Close(Batch& batch);
  void Supersede(const std::string& topic);
  // False when every batch has a message in flight.
  bool DropOldestIdle();
  void PopFinished();

  std::size_t limit_;
  std::deque<Batch> batches_;
  uint64_t next_serial_ = 1;
  // The serial of the retained message waiting for each topic, if any.
  std::unordered_map<std::string, uint64_t> waiting_retained_;
  std::size_t in_flight_ = 0;
  std::size_t waiting_ = 0;
  uint64_t published_ = 0;
  uint64_t dropped_ = 0;
};

}  // namespace gris
