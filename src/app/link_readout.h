#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "link/reception.h"

namespace gris {

// The link readout that --stats shows once a second: the frames and bytes received
// over the last period as rates, the share of the line's capacity they used (10
// bits a byte on the wire: start, 8 data, stop), the failed receptions so far and,
// while a frame comes in, how many of its pixel bytes are in. Bytes count in the
// period they arrive in, as far as the progress counts tell, so that a frame that
// takes a minute shows the line busy all along.
//
// One period's figures, rounded as the readout shows them.
struct LinkFigures {
  double frames_per_second = 0;     // one decimal
  double kilobytes_per_second = 0;  // one decimal
  int64_t line_percent = 0;
  int64_t failed = 0;               // so far
};

class LinkReadout {
 public:
  static constexpr int kPeriodMs = 1000;

  LinkReadout(int32_t baud_rate, char decimal_separator, int64_t start_ms);

  // Counts one reception: its header bytes, when they came, and its pixel bytes
  // (those not counted in flight already); no frame is in flight afterwards.
  void Count(const ReceptionResult& result);
  // Counts the bytes of the frame coming in: its header and `count` of the `total`
  // pixel bytes it announced are in.
  void CountInFlight(uint16_t count, uint16_t total);
  // Milliseconds until the next line is due; 0 when it is due now.
  int MsUntilDue(int64_t now_ms) const;
  // The figures of the period that ends at now_ms; a new period begins.
  LinkFigures TakeFigures(int64_t now_ms);
  // "flux : <frames/s> images/s <kB/s> ko/s <percent> % ligne, echecs <failed>" for
  // the period that ends at now_ms, followed by ", en cours : <count> / <total>"
  // while a frame is in flight; a new period begins.
  std::string TakeLine(int64_t now_ms);
  // The same line for the period so far, which goes on.
  std::string Line(int64_t now_ms) const;

 private:
  int32_t baud_rate_;
  char decimal_separator_;
  int64_t period_start_ms_;
  int64_t frames_ = 0;
  int64_t bytes_ = 0;
  int64_t failed_ = 0;
  LinkFigures Figures(int64_t now_ms) const;
  // The bytes of the frame in flight already counted, its header included; 0 when none.
  int64_t InFlightBytes() const;
  void StartPeriod(int64_t now_ms);

  // The pixel bytes of the frame in flight, and all it will have; none between frames.
  std::optional<uint16_t> in_flight_count_;
  uint16_t in_flight_total_ = 0;
};

// The figures and the line of the period that ends at now_ms as the live view's
// stats JSON (StatsJson); a new period begins.
std::string TakeStatsJson(LinkReadout& readout, int64_t now_ms);

}  // namespace gris
