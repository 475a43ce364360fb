#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "publish/mqtt_client.h"

namespace gris {

// What a FakeMqttClient was given and what it answers, kept apart from the client so
// that a test still reads it after the run that owned the client has ended.
struct FakeMqttState {
  MqttClientOptions options;  // those it was started with
  std::vector<std::vector<MqttMessage>> batches;
  std::vector<MqttMessage> states;
  std::vector<MqttMessage> sent_if_connected;
  // Each TakeEvents call gives the next of these, then nothing.
  std::deque<std::vector<MqttEvent>> events;
  uint64_t published = 0, dropped = 0;
  std::optional<MqttMessage> finished_with;
  int finish_timeout_ms = 0;
  // Batches still queued when Finish comes are published by it.
  bool finish_publishes_queued = false;
  // Or the count Finish leaves, when set.
  std::optional<uint64_t> published_after_finish;
};

// An MqttClient that keeps what it is handed and tells the events a test scripts.
class FakeMqttClient : public MqttClient {
 public:
  explicit FakeMqttClient(std::shared_ptr<FakeMqttState> state) : state_(std::move(state)) {}

  void Enqueue(std::vector<MqttMessage> batch) override {
    state_->batches.push_back(std::move(batch));
  }
  void SetState(MqttMessage message) override { state_->states.push_back(std::move(message)); }
  void SendIfConnected(MqttMessage message) override {
    state_->sent_if_connected.push_back(std::move(message));
  }
  std::vector<MqttEvent> TakeEvents() override {
    if (state_->events.empty()) return {};
    std::vector<MqttEvent> events = std::move(state_->events.front());
    state_->events.pop_front();
    return events;
  }
  uint64_t Published() const override { return state_->published; }
  uint64_t Dropped() const override { return state_->dropped; }
  void Finish(const MqttMessage& last, int timeout_ms) override {
    state_->finished_with = last;
    state_->finish_timeout_ms = timeout_ms;
    if (state_->finish_publishes_queued) {
      state_->published = state_->batches.size() - state_->dropped;
    }
    if (state_->published_after_finish) state_->published = *state_->published_after_finish;
  }

 private:
  std::shared_ptr<FakeMqttState> state_;
};

}  // namespace gris
