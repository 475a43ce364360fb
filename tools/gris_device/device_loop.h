#pragma once

#include <string>

#include "endpoint.h"
#include "fault.h"
#include "picture_source.h"
#include "report.h"

namespace gris::device {

struct LoopSettings {
  long long count = 0;  // 0: until interrupted
  int interval_ms = 100;
  long pace_baud = 0;
  int ack_timeout_ms = 3000;
  int attach_delay_ms = 200;
  bool quiet = false;
};

// Sends frames as the device does and waits for each acknowledgement: waits for
// the program to open the port, sends a frame (spoiled when the fault plan says
// so), reads the two-byte answer, writes the frame line, pauses, and goes on.
class DeviceLoop {
 public:
  DeviceLoop(Endpoint& endpoint, const ProcessStopSignals& stop, PictureSource& pictures,
             FaultPlan& faults, const LoopSettings& settings)
      : endpoint_(endpoint), stop_(stop), pictures_(pictures), faults_(faults),
        settings_(settings) {}

  // Runs until the frame count is reached or a stop request comes (true), or the
  // line or the endpoint fails (false, with the reason in *error).
  bool Run(std::string* error);

  const Tally& tally() const { return tally_; }

 private:
  enum class Step { kNext, kStop, kFail };

  // Waits for the program to open the port, then lets it settle.
  Step Attach();
  // Sends frame `number`, reads its answer, reports it, and pauses as its fault
  // asks (until *quiet_until) or for the interval.
  Step SendFrame(long long number, Clock::time_point* quiet_until, std::string* error);
  // Reads the two-byte answer to a frame written from `start` to `sent_at`.
  LineStatus ReceiveAnswer(Line& line, Clock::time_point start, Clock::time_point sent_at,
                           FrameReport* report, std::string* error);
  // A hang-up frame: the line goes in the middle of the frame, then comes back.
  Step HangUp(long long number, FrameReport* report, std::string* error);
  // The other side closed the line: made fresh and waited for again.
  Step Reattach(long long number, std::string* error);
  bool LastFrame(long long number) const {
    return settings_.count > 0 && number >= settings_.count;
  }
  void Print(const std::string& line) const;

  Endpoint& endpoint_;
  const ProcessStopSignals& stop_;
  PictureSource& pictures_;
  FaultPlan& faults_;
  LoopSettings settings_;
  Tally tally_;
};

}  // namespace gris::device
