#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/frame_protocol.h"
#include "fault.h"

namespace gris::device {

// What became of one frame's acknowledgement.
enum class AckKind {
  kWhole,       // kAckMark kAckReceived: 255 1
  kFailed,      // kAckMark kAckFailed: 255 0
  kMissing,     // nothing within the timeout, or the port was closed meanwhile
  kMalformed,   // something else: bytes[0..ack_bytes)
  kNotAwaited,  // the frame ended in a hang-up
};

struct FrameReport {
  long long number = 0;
  int width = 0;
  int height = 0;
  std::size_t sent = 0;
  Fault fault = Fault::kNone;
  AckKind ack = AckKind::kMissing;
  std::uint8_t bytes[kAckBytes] = {0, 0};
  std::size_t ack_bytes = 0;
  double rtt_ms = -1.0;  // below 0: no acknowledgement
  double tail_ms = -1.0;  // from the last frame byte written to the last ack byte read
};

// Sorts the bytes received (up to kAckBytes) into an acknowledgement kind.
AckKind ClassifyAck(const std::uint8_t* bytes, std::size_t count);

// True when the acknowledgement is the one the frame's fault calls for.
bool AckAsExpected(const FrameReport& report);

// "frame 12 128x128 sent 16386 bytes fault none expect 1 ack 255 1 rtt 2.314 ms tail 0.412 ms"
std::string FrameLine(const FrameReport& report);

// Counts the acknowledgements by kind and keeps the round-trip times.
class Tally {
 public:
  void Add(const FrameReport& report);
  void AddLate(std::size_t bytes) { late_ += bytes; }

  // "summary frames N ack1 N ack0 N missing N malformed N unexpected N late N rtt
  // median T ms p99 T ms seed S"
  std::string SummaryLine(std::uint64_t seed) const;

  long long frames() const { return frames_; }

 private:
  long long frames_ = 0;
  long long whole_ = 0;
  long long failed_ = 0;
  long long missing_ = 0;
  long long malformed_ = 0;
  long long unexpected_ = 0;
  std::size_t late_ = 0;
  std::vector<double> rtts_ms_;
};

}  // namespace gris::device
