#include "link/reception.h"

#include <algorithm>

namespace gris {

bool ReceiveHeader(SerialPort& port, Picture& picture) {
  if (!port.WaitForInput(kHeaderByteTimeoutMs)) return false;
  const uint8_t width = port.ReadByte(0);
  if (!port.WaitForInput(kHeaderByteTimeoutMs)) return false;
  const uint8_t height = port.ReadByte(0);
  picture.Resize(width, height);
  picture.Fill(0);
  return true;
}

ReceptionResult ReceivePixels(SerialPort& port, Picture& picture,
                              const ReceptionProgress& progress, ShapeMeasure* measure) {
  ReceptionResult result;
  uint16_t& count = result.BytesReceived;
  while (count < picture.PixelCount) {
    if (!port.WaitForBytes(picture.PixelCount - count, kPixelByteTimeoutMs)) return result;
    // Every byte already at hand is taken at once, up to the next progress report:
    // a frame is 65025 bytes, too many for two calls each. The wait above still
    // comes before every byte that is not yet there.
    const int32_t next_report = (count / kProgressStep + 1) * kProgressStep;
    const int32_t wanted = std::min<int32_t>(picture.PixelCount, next_report) - count;
    int32_t got = port.ReadBuffered(&picture.Pixels[count], wanted);
    if (got <= 0) {
      picture.Pixels[count] = port.ReadByte(0);
      got = 1;
    }
    count = static_cast<uint16_t>(count + got);
    if (measure != nullptr) measure->AddRows(picture, count / picture.Width);
    if (count % kProgressStep == 0 && progress) progress(count);
  }
  result.received = true;
  return result;
}

ReceptionResult ReceivePicture(SerialPort& port, Picture& picture,
                               const ReceptionProgress& progress, ShapeMeasure* measure) {
  ReceptionResult result;
  if (ReceiveHeader(port, picture)) {
    result = ReceivePixels(port, picture, progress, measure);
    result.header_received = true;
    result.width = static_cast<uint8_t>(picture.Width);
    result.height = static_cast<uint8_t>(picture.Height);
  }
  if (!result.received) picture.Clear();
  return result;
}

void SendAcknowledge(SerialPort& port, uint8_t status) {
  const uint8_t acknowledgement[] = {kAckMark, status};
  port.WriteBytes(acknowledgement);
  // DrainOutput blocks until the bytes have left, so this loop does not spin.
  while (port.PendingOutput() > 0) port.DrainOutput();
}

ReceptionResult AcquirePicture(SerialPort& port, Picture& picture, LinkEvents& events,
                               const MeasureRule& rule) {
  // The picture is measured row by row as it comes, so that little of the
  // measuring is left once the last byte is in.
  ShapeMeasure measure(rule);
  ReceptionResult result = ReceivePicture(
      port, picture,
      [&events, &picture](uint16_t count) { events.FrameProgress(count, picture.PixelCount); },
      &measure);
  if (result.received) result.threshold = measure.Finish(picture);
  events.FrameEnded(result);
  port.PurgeBuffers();
  SendAcknowledge(port, result.received ? kAckReceived : kAckFailed);
  events.FrameAnswered(result);
  return result;
}

}  // namespace gris
