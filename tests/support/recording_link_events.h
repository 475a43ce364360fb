#pragma once

#include <string>
#include <vector>

#include "link/link_events.h"
#include "link/reception.h"

namespace gris {

// Link events written down in order, as "progress 512 / 16384", "ended whole
// 16384" or "ended failed 300", "answered", "lost", "awaited", "found", "found
// first" or "refused". The log may be shared with a FakeSerialPort's `events`, so that a test
// sees what was told between what was asked of the port.
class RecordingLinkEvents : public LinkEvents {
 public:
  explicit RecordingLinkEvents(std::vector<std::string>* log = nullptr)
      : log_(log != nullptr ? log : &own_log_) {}

  const std::vector<std::string>& Log() const { return *log_; }

  void FrameProgress(uint16_t count, uint16_t total) override {
    log_->push_back("progress " + std::to_string(count) + " / " + std::to_string(total));
  }
  void FrameEnded(const ReceptionResult& result) override {
    log_->push_back(std::string(result.received ? "ended whole " : "ended failed ") +
                    std::to_string(result.BytesReceived));
  }
  void FrameAnswered(const ReceptionResult& /*result*/) override { log_->push_back("answered"); }
  void PortLost() override { log_->push_back("lost"); }
  void PortAwaited() override { log_->push_back("awaited"); }
  void PortFound(bool first) override { log_->push_back(first ? "found first" : "found"); }
  void PortRefused() override { log_->push_back("refused"); }

 private:
  std::vector<std::string> own_log_;
  std::vector<std::string>* log_;
};

}  // namespace gris
