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
  DeviceLoop(Endpoint& endpoint, PictureSource& pictures, FaultPlan& faults,
             const LoopSettings& settings)
      : endpoint_(endpoint), pictures_(pictures), faults_(faults), settings_(settings) {}

  // Runs until the frame count is reached or an interrupt arrives (true), or the
  // endpoint fails (false, with the reason in error()).
  bool Run();

  const Tally& tally() const { return tally_; }
  const std::string& error() const { return error_; }

 private:
  enum class Step { kNext, kStop, kFail };

  // Waits for the program to open the port, then lets it settle.
  Step Attach();
  Step SendFrame(long long number, Clock::time_point* quiet_until);
  void Print(const std::string& line) const;

  Endpoint& endpoint_;
  PictureSource& pictures_;
  FaultPlan& faults_;
  LoopSettings settings_;
  Tally tally_;
  std::string error_;
};

}  // namespace gris::device
