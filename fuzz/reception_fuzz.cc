// The reception of picture frames on an arbitrary stream of bytes and timeouts.
//
// The input is what the line does, event by event: each input byte arrives on the
// port as itself, except 0xFE, which takes the next input byte with it: 0xFE 0x00 is
// a wait that runs out, 0xFE followed by anything else is the byte 0xFE arriving.
// Once the input is spent every wait runs out. Time is virtual.
//
// Like the command loop, the driver below starts a reception each time a byte
// waits on the port, and checks after each AcquirePicture:
//   - exactly one acknowledgement went out, 255 then 1 or 0, and it has left;
//   - it says 1 exactly when the frame came whole: width, height and width x height
//     pixel bytes, with no wait running out before the last of them;
//   - the reception took the frame's events and no more, with 100 ms for each
//     header byte and 1000 ms for each pixel byte;
//   - the picture holds the frame (PixelCount == Width * Height, the bytes as sent,
//     a buffer whenever PixelCount > 0, the shape measured) or, after a failure, is
//     empty with every field 0;
//   - status line 5 tells the outcome and the pixel byte count.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "display/display.h"
#include "display/graphics_surface.h"
#include "display/null_window.h"
#include "fuzz_check.h"
#include "link/reception.h"
#include "picture/moments.h"
#include "picture/picture.h"

namespace gris {
namespace {

constexpr uint8_t kEscape = 0xFE;

// One thing the line did: a byte arrived, or a wait of `timeout_ms` ran out.
struct LineEvent {
  std::optional<uint8_t> byte;
  int timeout_ms = 0;
};

// A serial port whose incoming line is the fuzzer's input. It holds at most one
// received byte, the way a port holds what arrived while nobody read.
class ScriptedPort : public SerialPort {
 public:
  ScriptedPort(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool InputLeft() const { return position_ < size_; }
  // The next byte of the line, or nothing when the line stays quiet.
  std::optional<uint8_t> NextByte() {
    if (position_ >= size_) return std::nullopt;
    uint8_t byte = data_[position_++];
    if (byte != kEscape) return byte;
    if (position_ >= size_ || data_[position_++] == 0) return std::nullopt;
    return kEscape;
  }
  void Hold(uint8_t byte) {
    held_ = byte;
    log.push_back({byte, 0});
  }

  void OpenDevice(std::string_view) override {}
  void SetLineFormat(int32_t, int, char, int, bool, bool) override {}
  int LastError() const override { return 0; }
  bool WaitForInput(int timeout_ms) override {
    waits.push_back(timeout_ms);
    if (held_) return true;
    std::optional<uint8_t> byte = NextByte();
    if (!byte) {
      log.push_back({std::nullopt, timeout_ms});
      return false;
    }
    Hold(*byte);
    return true;
  }
  uint8_t ReadByte(int timeout_ms) override {
    FUZZ_CHECK(timeout_ms == 0, "ReadByte(%d)", timeout_ms);
    FUZZ_CHECK(held_.has_value(), "ReadByte with no byte waiting");
    uint8_t byte = *held_;
    held_.reset();
    return byte;
  }
  void WriteByte(uint8_t byte) override {
    written.push_back(byte);
    ++unsent_;
  }
  int32_t PendingInput() override { return held_ ? 1 : 0; }
  int32_t PendingOutput() override { return unsent_; }
  void DrainOutput() override { unsent_ = 0; }
  void PurgeBuffers() override {
    held_.reset();
    unsent_ = 0;
  }
  int PollDescriptor() const override { return -1; }

  // What happened during the reception under way.
  std::vector<LineEvent> log;
  std::vector<int> waits;
  std::vector<uint8_t> written;

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
  std::optional<uint8_t> held_;
  int32_t unsent_ = 0;
};

// What the reception must make of the events it saw.
struct Expected {
  bool whole = false;
  std::size_t events = 0;        // events a reception consumes
  uint16_t bytes_received = 0;   // pixel bytes stored
  uint8_t width = 0, height = 0;
};

Expected Reference(const std::vector<LineEvent>& log) {
  Expected expected;
  std::size_t i = 0;
  auto next = [&]() -> std::optional<uint8_t> {
    if (i >= log.size()) return std::nullopt;
    return log[i++].byte;
  };
  std::optional<uint8_t> width = next();
  std::optional<uint8_t> height = width ? next() : std::nullopt;
  if (width && height) {
    expected.width = *width;
    expected.height = *height;
    const int pixels = *width * *height;
    expected.whole = true;
    while (expected.bytes_received < pixels) {
      if (!next()) {
        expected.whole = false;
        break;
      }
      ++expected.bytes_received;
    }
  }
  expected.events = i;
  return expected;
}

struct Run {
  Settings settings;
  Picture picture;
  GraphicsSurface surface{MakeNullWindow(640, 480)};
  Display display{surface, picture, settings, ','};
  Run() { FUZZ_CHECK(display.OpenDisplay("aide", 3), "display"); }
};

void CheckReception(const ScriptedPort& port, const Picture& picture, const Display& display) {
  const Expected expected = Reference(port.log);
  FUZZ_CHECK(port.log.size() == expected.events, "took %zu line events, the frame has %zu",
             port.log.size(), expected.events);
  FUZZ_CHECK(port.written.size() == 2 && port.written[0] == kAckMark &&
                 port.written[1] == (expected.whole ? 1 : 0),
             "acknowledgement of %zu bytes, frame %s", port.written.size(),
             expected.whole ? "whole" : "broken");
  for (std::size_t w = 0; w < port.waits.size(); ++w) {
    const int wanted = w < 2 ? kHeaderByteTimeoutMs : kPixelByteTimeoutMs;
    FUZZ_CHECK(port.waits[w] == wanted, "wait %zu of %d ms", w, port.waits[w]);
  }

  const std::string count = std::to_string(expected.bytes_received);
  const std::string line5(display.StatusLineText(Display::kMessageLine));
  if (expected.whole) {
    FUZZ_CHECK(picture.Width == expected.width && picture.Height == expected.height,
               "size %dx%d", picture.Width, picture.Height);
    FUZZ_CHECK(picture.PixelCount == picture.Width * picture.Height, "PixelCount");
    FUZZ_CHECK(picture.PixelCount == 0 || picture.Pixels, "no buffer");
    int32_t bright = 0;
    for (uint16_t p = 0; p < picture.PixelCount; ++p) {
      FUZZ_CHECK(picture.Pixels[p] == *port.log[2 + p].byte, "pixel %u", p);
      if (picture.Pixels[p] > kAnalysisThreshold) ++bright;
    }
    FUZZ_CHECK(picture.Surf == bright, "Surf %d, bright pixels %d", picture.Surf, bright);
    FUZZ_CHECK(line5 == "acquisition reussie " + count + " byte recus", "line 5: %s",
               line5.c_str());
  } else {
    FUZZ_CHECK(picture.Width == 0 && picture.Height == 0 && picture.PixelCount == 0 &&
                   !picture.Pixels && picture.Gx == 0 && picture.Gy == 0 && picture.Surf == 0 &&
                   picture.I1 == 0 && picture.I2 == 0 && picture.Angle == 0,
               "the picture is not empty after a failure");
    FUZZ_CHECK(line5 == "Erreur acquisition " + count + " byte recus", "line 5: %s",
               line5.c_str());
  }
}

}  // namespace
}  // namespace gris

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace gris;
  static Run run;
  ScriptedPort port(data, size);
  // The command loop: a reception begins whenever a byte waits on the port.
  while (port.InputLeft()) {
    std::optional<uint8_t> first = port.NextByte();
    if (!first) continue;
    port.log.clear();
    port.waits.clear();
    port.written.clear();
    port.Hold(*first);
    AcquirePicture(port, run.picture, run.display, run.settings);
    CheckReception(port, run.picture, run.display);
    FUZZ_CHECK(port.PendingOutput() == 0, "the acknowledgement has not left");
    FUZZ_CHECK(port.PendingInput() == 0, "bytes left after the purge");
  }
  return 0;
}
