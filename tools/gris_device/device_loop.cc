#include "device_loop.h"

#include <algorithm>
#include <cstdio>

namespace gris::device {
namespace {

// Silence after a spoiled frame, past the receiver's timeouts (100 ms for a
// header byte, 1000 ms for a pixel byte) with a margin, so that the next frame
// cannot be taken as the rest of this one.
constexpr auto kAfterHeaderTimeout = std::chrono::milliseconds(400);
constexpr auto kAfterPixelTimeout = std::chrono::milliseconds(1500);
// How long a hang-up frame lets the receiver read its first half before the line goes.
constexpr auto kBeforeHangup = std::chrono::milliseconds(50);
// What the extra fault appends to a whole frame.
constexpr std::uint8_t kExtraBytes[] = {0x5A, 0x5A, 0x5A, 0x5A};

// The frame's bytes on the wire, spoiled as its fault asks.
std::vector<std::uint8_t> SpoiledWireBytes(const Frame& picture, Fault fault) {
  std::vector<std::uint8_t> bytes = picture.WireBytes();
  switch (fault) {
    case Fault::kNone: break;
    case Fault::kTruncate:
    case Fault::kHangup: bytes.resize(std::max<std::size_t>(1, bytes.size() / 2)); break;
    case Fault::kStray: bytes.resize(1); break;
    case Fault::kExtra:
      bytes.insert(bytes.end(), std::begin(kExtraBytes), std::end(kExtraBytes));
      break;
  }
  return bytes;
}

// When the next frame may go: a spoiled frame is followed by silence past the
// receiver's timeout that it trips.
Clock::time_point QuietUntil(Fault fault, Clock::time_point sent_at) {
  switch (fault) {
    case Fault::kStray: return sent_at + kAfterHeaderTimeout;
    case Fault::kTruncate:
    case Fault::kExtra: return sent_at + kAfterPixelTimeout;
    default: return Clock::now();
  }
}

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

void DeviceLoop::Print(const std::string& line) const {
  if (settings_.quiet) return;
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

DeviceLoop::Step DeviceLoop::Attach() {
  if (endpoint_.WaitsForPeer()) {
    Print("port " + endpoint_.Description() + " waiting for the program to open it");
  }
  if (endpoint_.WaitAttached() != LineStatus::kOk) return Step::kStop;
  Print("port attached");
  if (!PauseUntil(stop_, Clock::now() + std::chrono::milliseconds(settings_.attach_delay_ms))) {
    return Step::kStop;
  }
  Line(endpoint_.handle(), stop_).Drain();
  return Step::kNext;
}

bool DeviceLoop::Run(std::string* error) {
  Step step = Attach();
  auto quiet_until = Clock::now();
  for (long long number = 1; step == Step::kNext; ++number) {
    if (settings_.count > 0 && number > settings_.count) break;
    step = SendFrame(number, &quiet_until, error);
  }
  return step != Step::kFail;
}

DeviceLoop::Step DeviceLoop::SendFrame(long long number, Clock::time_point* quiet_until,
                                       std::string* error) {
  const Frame& picture = pictures_.Next();
  FrameReport report;
  report.number = number;
  report.width = picture.width;
  report.height = picture.height;
  report.fault = faults_.For(number);
  const std::vector<std::uint8_t> bytes = SpoiledWireBytes(picture, report.fault);

  if (!PauseUntil(stop_, *quiet_until)) return Step::kStop;
  Line line(endpoint_.handle(), stop_);
  // An answer that came after its wait was over would be taken for this frame's.
  tally_.AddLate(line.Drain());

  const auto start = Clock::now();
  LineStatus status = line.Send(bytes, settings_.pace_baud, &report.sent, error);
  const auto sent_at = Clock::now();
  const bool sent = status != LineStatus::kHangup && status != LineStatus::kInterrupted &&
                    status != LineStatus::kError;
  if (sent) {
    if (report.fault == Fault::kHangup) return HangUp(number, &report, error);
    status = ReceiveAnswer(line, start, sent_at, &report, error);
  }
  if (status == LineStatus::kInterrupted) return Step::kStop;
  if (status == LineStatus::kError) return Step::kFail;
  Print(FrameLine(report));
  tally_.Add(report);

  *quiet_until = QuietUntil(report.fault, sent_at);
  if (status == LineStatus::kHangup) return Reattach(number, error);
  if (LastFrame(number)) return Step::kStop;
  if (!PauseUntil(stop_, Clock::now() + std::chrono::milliseconds(settings_.interval_ms))) {
    return Step::kStop;
  }
  return Step::kNext;
}

LineStatus DeviceLoop::ReceiveAnswer(Line& line, Clock::time_point start,
                                     Clock::time_point sent_at, FrameReport* report,
                                     std::string* error) {
  const LineStatus status =
      line.Receive(report->bytes, kAckBytes, &report->ack_bytes,
                   sent_at + std::chrono::milliseconds(settings_.ack_timeout_ms), error);
  if (status == LineStatus::kInterrupted || status == LineStatus::kError) return status;
  report->ack = ClassifyAck(report->bytes, report->ack_bytes);
  if (report->ack_bytes == kAckBytes) {
    report->rtt_ms = MillisecondsSince(start);
    report->tail_ms = MillisecondsSince(sent_at);
  }
  return status;
}

DeviceLoop::Step DeviceLoop::HangUp(long long number, FrameReport* report, std::string* error) {
  report->ack = AckKind::kNotAwaited;
  if (!PauseUntil(stop_, Clock::now() + kBeforeHangup)) return Step::kStop;
  if (!endpoint_.Hangup(error)) return Step::kFail;
  Print(FrameLine(*report));
  tally_.Add(*report);
  Print("port hung up");
  if (LastFrame(number)) return Step::kStop;
  return Attach();
}

DeviceLoop::Step DeviceLoop::Reattach(long long number, std::string* error) {
  Print("port detached");
  if (LastFrame(number)) return Step::kStop;
  if (!endpoint_.Renew(error)) return Step::kFail;
  return Attach();
}

}  // namespace gris::device
