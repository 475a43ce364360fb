/*
 * Turns counted frames and bytes into rates over a period. CountInFlight adds bytes as a frame
 * progresses and Count adds the rest at its end, so each byte counts once. The Take methods read
 * the figures and then start a new period, whereas Line leaves the period running. The failure
 * total and the frame in flight carry over from one period to the next.
 */
#include "app/link_readout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "serve/live_json.h"

namespace gris {
namespace {

constexpr double kBitsPerByte = 10;
// A frame's width and height, before its pixels.
constexpr int64_t kHeaderBytes = 2;

// A rate with one decimal, with the user's decimal separator.
std::string OneDecimal(double value, char decimal_separator) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  std::string result(text);
  std::replace(result.begin(), result.end(), '.', decimal_separator);
  return result;
}

// The value as written with one decimal: what the readout shows.
double OneDecimalValue(double value) {
  // Rounds by writing and reading back, so 2.3456 becomes 2.3. Neither call depends on the locale.
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
  double shown = value;
  std::from_chars(text, written.ptr, shown);
  return shown;
}

}  // namespace

LinkReadout::LinkReadout(int32_t baud_rate, char decimal_separator, int64_t start_ms)
    : baud_rate_(baud_rate), decimal_separator_(decimal_separator), period_start_ms_(start_ms) {}

void LinkReadout::Count(const ReceptionResult& result) {
  ++frames_;
  // Only what CountInFlight has not yet added: with 300 pixel bytes in flight, 302 are counted, so
  // a frame ending at 1000 adds 1002 - 302 = 700. The reset below must come after this.
  bytes_ += (result.header_received ? kHeaderBytes : 0) + result.BytesReceived - InFlightBytes();
  if (!result.received) ++failed_;
  in_flight_count_.reset();
}

void LinkReadout::CountInFlight(uint16_t count, uint16_t total) {
  // Counts are running totals, so the difference is added: going from 300 to 500 adds 502 - 302 =
  // 200.
  bytes_ += kHeaderBytes + count - InFlightBytes();
  in_flight_count_ = count;
  in_flight_total_ = total;
}

int64_t LinkReadout::InFlightBytes() const {
  // A count of 0 still means a frame in flight, with its 2 header bytes; only an unset count gives
  // 0.
  return in_flight_count_ ? kHeaderBytes + *in_flight_count_ : 0;
}

int LinkReadout::MsUntilDue(int64_t now_ms) const {
  // With a period begun at 1000, 1400 gives 600 and 2500 gives 0.
  return static_cast<int>(std::clamp<int64_t>(period_start_ms_ + kPeriodMs - now_ms, 0, kPeriodMs));
}

LinkFigures LinkReadout::Figures(int64_t now_ms) const {
  // Divides by the time really elapsed, so a late reading does not inflate the rates; the minimum
  // of 1 ms avoids a division by zero.
  const double seconds = static_cast<double>(std::max<int64_t>(now_ms - period_start_ms_, 1)) / 1000;
  const double bytes_per_second = static_cast<double>(bytes_) / seconds;
  // At 115200 baud, 5760 bytes in one second are 57600 bits, or 50 %. A baud rate of 0 or less
  // gives 0 %.
  const double line_share =
      baud_rate_ > 0 ? bytes_per_second * kBitsPerByte / baud_rate_ * 100 : 0;
  LinkFigures figures;
  figures.frames_per_second = OneDecimalValue(static_cast<double>(frames_) / seconds);
  figures.kilobytes_per_second = OneDecimalValue(bytes_per_second / 1000);
  figures.line_percent = std::lround(line_share);
  figures.failed = failed_;
  return figures;
}

// in_flight_count_ must stay, or the next count would add the frame's earlier bytes again.
void LinkReadout::StartPeriod(int64_t now_ms) {
  period_start_ms_ = now_ms;
  frames_ = 0;
  bytes_ = 0;
}

LinkFigures LinkReadout::TakeFigures(int64_t now_ms) {
  const LinkFigures figures = Figures(now_ms);
  StartPeriod(now_ms);
  return figures;
}

std::string LinkReadout::TakeLine(int64_t now_ms) {
  std::string line = Line(now_ms);
  StartPeriod(now_ms);
  return line;
}

std::string LinkReadout::Line(int64_t now_ms) const {
  const LinkFigures figures = Figures(now_ms);
  std::string line = "flux : " + OneDecimal(figures.frames_per_second, decimal_separator_) +
                     " images/s " + OneDecimal(figures.kilobytes_per_second, decimal_separator_) +
                     " ko/s " + std::to_string(figures.line_percent) + " % ligne, echecs " +
                     std::to_string(figures.failed);
  if (in_flight_count_) {
    line += ", en cours : " + std::to_string(*in_flight_count_) + " / " +
            std::to_string(in_flight_total_);
  }
  return line;
}

std::string TakeStatsJson(LinkReadout& readout, int64_t now_ms) {
  // The line comes first because TakeFigures clears the period; the same now_ms makes both agree.
  const std::string line = readout.Line(now_ms);
  const LinkFigures figures = readout.TakeFigures(now_ms);
  return StatsJson(figures.frames_per_second, figures.kilobytes_per_second, figures.line_percent,
                   figures.failed, line);
}

}  // namespace gris
