#include "link/reception.h"

#include <algorithm>
#include <string>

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
                              const ReceptionProgress& progress, MomentSums* measure) {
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
                               const ReceptionProgress& progress, MomentSums* measure) {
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

ReceptionResult AcquirePicture(SerialPort& port, Picture& picture, Display& display,
                               const Settings& settings, const ReceptionProgress& progress) {
  // The picture is measured row by row as it comes, so that little of the
  // measuring is left once the last byte is in.
  MomentSums measure(kAnalysisThreshold);
  const ReceptionResult result = ReceivePicture(
      port, picture,
      [&display, &progress](uint16_t count) {
        display.ShowProgress(Display::kMessageLine, std::to_string(count));
        if (progress) progress(count);
      },
      &measure);
  const std::string count = std::to_string(result.BytesReceived);
  // The window is woken once the acknowledgement has left: its thread would take
  // the processor from the answer, which the device waits for.
  const WindowWakesHeld wakes_held(display.Surface());
  {
    // The picture and the outcome go to the window together, once.
    DrawingBatch batch(display.Surface());
    if (result.received) {
      measure.Finish(picture);
      display.RefreshMeasured(settings.Scale);
      GraphicsSurface& surface = display.Surface();
      surface.SetViewPort(0, 0, surface.GetMaxX(), surface.GetMaxY(), true);
      display.ShowStatusLine(Display::kMessageLine,
                             "acquisition reussie " + count + " byte recus");
    } else {
      display.ShowStatusLine(Display::kMessageLine, "Erreur acquisition " + count + " byte recus");
    }
  }
  port.PurgeBuffers();
  SendAcknowledge(port, result.received ? 1 : 0);
  return result;
}

}  // namespace gris
