/*
 * Judges each frame's acknowledgement and turns the results into text. ClassifyAck sorts the raw
 * bytes into a kind, AckAsExpected holds that kind against the frame's fault, and FrameLine prints
 * one frame. Tally takes the same reports through Add and prints the totals with the median and
 * 99th percentile of the round-trip times. A negative time means there is none and prints as a
 * dash.
 */
#include "report.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace gris::device {
namespace {

std::string Milliseconds(double ms) {
  if (ms < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", ms);
  return text;
}

// The value at fraction q of the sorted times, nearest rank.
double Quantile(std::vector<double> sorted, double q) {
  // The vector is a copy, so the caller's times keep their order.
  std::sort(sorted.begin(), sorted.end());
  // Ranks count from 1: of 10 times, q 0.5 gives rank 5, index 4, and q 0.99 gives ceil(9.9) = 10,
  // index 9. There must be at least one time, which SummaryLine checks first.
  const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

// An acknowledgement as its bytes: "255 1".
std::string AckText(std::uint8_t status) {
  return std::to_string(kAckMark) + " " + std::to_string(status);
}

}  // namespace

AckKind ClassifyAck(const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return AckKind::kMissing;
  // A short answer is malformed even when it begins with the right mark, so the status byte is
  // read only when the full count came.
  if (count != kAckBytes || bytes[0] != kAckMark) return AckKind::kMalformed;
  if (bytes[1] == kAckReceived) return AckKind::kWhole;
  if (bytes[1] == kAckFailed) return AckKind::kFailed;
  return AckKind::kMalformed;
}

bool AckAsExpected(const FrameReport& report) {
  switch (report.fault) {
    case Fault::kNone: return report.ack == AckKind::kWhole;
    case Fault::kTruncate:
    case Fault::kStray: return report.ack == AckKind::kFailed;
    // Either verdict is accepted after extra bytes, but silence or a malformed answer still counts
    // as unexpected.
    case Fault::kExtra: return report.ack == AckKind::kWhole || report.ack == AckKind::kFailed;
    case Fault::kHangup: return report.ack == AckKind::kNotAwaited;
  }
  return false;
}

std::string FrameLine(const FrameReport& report) {
  std::string ack;
  switch (report.ack) {
    case AckKind::kWhole: ack = AckText(kAckReceived); break;
    case AckKind::kFailed: ack = AckText(kAckFailed); break;
    case AckKind::kMissing: ack = "missing"; break;
    case AckKind::kNotAwaited: ack = "none"; break;
    case AckKind::kMalformed:
      ack = "malformed";
      // Shows only the bytes that came: a lone 255 prints as "malformed 255".
      for (std::size_t i = 0; i < report.ack_bytes; ++i) ack += " " + std::to_string(report.bytes[i]);
      break;
  }
  return "frame " + std::to_string(report.number) + " " + std::to_string(report.width) + "x" +
         std::to_string(report.height) + " sent " + std::to_string(report.sent) + " bytes fault " +
         FaultName(report.fault) + " expect " + ExpectedAck(report.fault) + " ack " + ack +
         " rtt " + Milliseconds(report.rtt_ms) + " ms tail " + Milliseconds(report.tail_ms) + " ms";
}

void Tally::Add(const FrameReport& report) {
  ++frames_;
  switch (report.ack) {
    case AckKind::kWhole: ++whole_; break;
    case AckKind::kFailed: ++failed_; break;
    case AckKind::kMissing: ++missing_; break;
    case AckKind::kMalformed: ++malformed_; break;
    // Has no counter, so the four printed kinds can add up to less than the number of frames.
    case AckKind::kNotAwaited: break;
  }
  // Independent of the kind: a 255 0 after a truncated frame raises ack0 but not unexpected.
  if (!AckAsExpected(report)) ++unexpected_;
  if (report.rtt_ms >= 0) rtts_ms_.push_back(report.rtt_ms);
}

std::string Tally::SummaryLine(std::uint64_t seed) const {
  const bool timed = !rtts_ms_.empty();
  return "summary frames " + std::to_string(frames_) + " ack1 " + std::to_string(whole_) +
         " ack0 " + std::to_string(failed_) + " missing " + std::to_string(missing_) +
         " malformed " + std::to_string(malformed_) + " unexpected " +
         std::to_string(unexpected_) + " late " + std::to_string(late_) + " rtt median " +
         Milliseconds(timed ? Quantile(rtts_ms_, 0.5) : -1.0) + " ms p99 " +
         Milliseconds(timed ? Quantile(rtts_ms_, 0.99) : -1.0) + " ms seed " +
         std::to_string(seed);
}

}  // namespace gris::device
