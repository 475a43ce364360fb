#pragma once

#include <cstdint>
#include <functional>

#include "core/frame_protocol.h"
#include "link/link_events.h"
#include "link/serial_port.h"
#include "picture/measure_rule.h"
#include "picture/moments.h"
#include "picture/shape_measure.h"
#include "picture/picture.h"

namespace gris {

// The frame and its answer are those of core/frame_protocol.h. A frame has no mark,
// length or checksum: the first byte read is the width. Each byte of the header
// must come within kHeaderByteTimeoutMs, each pixel byte within kPixelByteTimeoutMs
// of the one before.
inline constexpr int kHeaderByteTimeoutMs = 100;
inline constexpr int kPixelByteTimeoutMs = 1000;
inline constexpr uint16_t kProgressStep = 512;

// Called with the pixel count each time it reaches a multiple of kProgressStep.
using ReceptionProgress = std::function<void(uint16_t count)>;

// The outcome of a reception: whether it succeeded, and how many pixel bytes were
// stored (the header bytes are not counted); and the size the header announced,
// which a failed reception no longer has in the emptied picture.
struct ReceptionResult {
  bool received = false;
  uint16_t BytesReceived = 0;
  bool header_received = false;
  uint8_t width = 0;
  uint8_t height = 0;
  // A whole frame's shape was made of its pixels above this level.
  uint8_t threshold = 0;
};

// Reads the width and height bytes (each within kHeaderByteTimeoutMs) and sizes
// the picture to them, all pixels 0. False, with the picture untouched, when a
// byte does not come.
bool ReceiveHeader(SerialPort& port, Picture& picture);

// Reads PixelCount pixel bytes into the picture, each within kPixelByteTimeoutMs
// of the one before, reporting progress. `received` when all came. When `measure`
// is given, each row is added to it as soon as it is whole.
ReceptionResult ReceivePixels(SerialPort& port, Picture& picture,
                              const ReceptionProgress& progress,
                              ShapeMeasure* measure = nullptr);

// Receives one whole frame into the picture; on failure the picture is emptied.
ReceptionResult ReceivePicture(SerialPort& port, Picture& picture,
                               const ReceptionProgress& progress,
                               ShapeMeasure* measure = nullptr);

// Sends kAckMark and status, and returns once both have left the port.
void SendAcknowledge(SerialPort& port, uint8_t status);

// Handles one frame to its end: receives it, telling `events` of its progress,
// measures it as it comes, tells `events` that it ended (whole or failed), discards
// whatever else has arrived, acknowledges, and tells `events` that the device has
// its answer. For the command loop, when bytes wait on the port. Gives the outcome.
// The picture is measured by `rule`: the pixels above 127 of the whole picture
// unless the run's options say otherwise.
ReceptionResult AcquirePicture(SerialPort& port, Picture& picture, LinkEvents& events,
                               const MeasureRule& rule = {});

}  // namespace gris
