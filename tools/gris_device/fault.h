#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

namespace gris::device {

// The ways a frame can be spoiled on purpose.
enum class Fault {
  kNone,
  kTruncate,  // only the first half of the frame, then silence past the pixel timeout
  kStray,     // one lone byte, then silence past the header timeout
  kExtra,     // a whole frame followed at once by a few more bytes
  kHangup,    // half a frame, then the line is closed
};

std::optional<Fault> FaultFromName(std::string_view name);
const char* FaultName(Fault fault);

// The acknowledgement a receiver should give for a frame with this fault: "1",
// "0", "any" (either, the extra bytes may or may not be taken as a new frame), or
// "none" (the line is gone before it could answer).
const char* ExpectedAck(Fault fault);

// Decides which frames get a fault: every Nth frame, or each frame with a given
// probability; the kinds asked for take turns (every Nth) or are drawn at random.
class FaultPlan {
 public:
  FaultPlan() = default;  // no faults
  static FaultPlan Every(std::vector<Fault> kinds, long long every);
  static FaultPlan WithRate(std::vector<Fault> kinds, double rate, std::uint64_t seed);

  // The fault of frame `number` (1 for the first); call once per frame, in order.
  Fault For(long long number);

 private:
  std::vector<Fault> kinds_;
  long long every_ = 0;
  double rate_ = 0.0;
  std::size_t next_kind_ = 0;
  std::mt19937_64 random_;
};

}  // namespace gris::device
