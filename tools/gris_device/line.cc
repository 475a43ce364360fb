/*
 * Send paces a write against the clock: it cuts the bytes into chunks, waits until each is due,
 * and leaves the moving to the platform's PrepareToWrite and WriteSome.
 */
#include "line.h"

#include <algorithm>

namespace gris::device {

LineStatus Line::Send(std::span<const std::uint8_t> bytes, long pace_baud, std::size_t* sent,
                      std::string* error) {
  *sent = 0;
  const double bytes_per_second = pace_baud > 0 ? pace_baud / 10.0 : 0.0;
  // At 9600 baud 960 / 500 gives 1.92, cut to 1 byte; at 115200 it gives 23.
  const std::size_t chunk =
      pace_baud > 0 ? std::max<std::size_t>(1, static_cast<std::size_t>(bytes_per_second / 500.0))
                    : bytes.size();
  const auto start = Clock::now();
  if (const LineStatus status = PrepareToWrite(error); status != LineStatus::kOk) return status;
  while (*sent < bytes.size()) {
    if (stop_.Requested()) return LineStatus::kInterrupted;
    if (pace_baud > 0) {
      // Due times count from the start, not from the previous chunk, so small delays do not add
      // up.
      const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(*sent / bytes_per_second));
      if (!PauseUntil(stop_, due)) return LineStatus::kInterrupted;
    }
    const std::size_t length = std::min(chunk, bytes.size() - *sent);
    std::size_t written = 0;
    const LineStatus status = WriteSome(bytes.subspan(*sent, length), &written, error);
    *sent += written;
    if (status != LineStatus::kOk) return status;
  }
  return LineStatus::kOk;
}

}  // namespace gris::device
