// Where the turnaround of a 255 x 255 frame goes, stage by stage, beside the plain
// reader's: from the last chunk of the frame on the line to the acknowledgement
// gone. gris reads the last chunk, measures and draws the picture, then purges and
// answers; the plain reader (bench/raw_reader.cc) reads and answers. The line is a
// pseudo-terminal, as in the end-to-end benchmark; a chunk is what gris-device
// writes at a time when paced at 4 000 000 baud.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/settings.h"
#include "display/display.h"
#include "display/graphics_surface.h"
#include "display/null_window.h"
#include "link/posix_serial_port.h"
#include "link/reception.h"
#include "picture/moments.h"
#include "picture/picture.h"
#include "plain_reader_line.h"

namespace gris {
namespace {

constexpr size_t kChunk = 800;

// A 255 x 255 picture with a bright ellipse on a darker, varied background.
void MakeFrame(Picture& picture) {
  picture.Resize(255, 255);
  for (int y = 0; y < 255; ++y) {
    for (int x = 0; x < 255; ++x) {
      const int dx = x - 127, dy = (y - 110) * 2;
      picture.Pixels[y * 255 + x] =
          static_cast<uint8_t>(dx * dx + dy * dy < 90 * 90 ? 220 : (3 * x + 5 * y) % 110);
    }
  }
}

// A pseudo-terminal: the device writes on `master`, the program opens `slave`.
struct Line {
  int master = -1;
  std::string slave;
  Line() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) std::abort();
    slave = ptsname(master);
    termios raw{};
    tcgetattr(master, &raw);
    cfmakeraw(&raw);
    tcsetattr(master, TCSANOW, &raw);
  }
  ~Line() { close(master); }
  void Send(size_t count) {
    static const std::vector<uint8_t> bytes(kChunk, 7);
    if (write(master, bytes.data(), count) != static_cast<ssize_t>(count)) std::abort();
  }
  void TakeAnswer() {
    uint8_t answer[2];
    size_t got = 0;
    while (got < 2) {
      const ssize_t n = read(master, answer + got, 2 - got);
      if (n <= 0) std::abort();
      got += static_cast<size_t>(n);
    }
  }
};

void BM_TurnaroundRead(benchmark::State& state) {
  Line line;
  PosixSerialPort port;
  port.OpenDevice(line.slave);
  std::vector<uint8_t> out(kChunk);
  for (auto _ : state) {
    line.Send(kChunk);
    for (size_t got = 0; got < kChunk;) {
      if (!port.WaitForInput(1000)) std::abort();
      got += static_cast<size_t>(port.ReadBuffered(out.data() + got, static_cast<int32_t>(kChunk - got)));
    }
  }
}
BENCHMARK(BM_TurnaroundRead)->Unit(benchmark::kMicrosecond);

void BM_TurnaroundMoments(benchmark::State& state) {
  Picture picture;
  MakeFrame(picture);
  for (auto _ : state) {
    ComputeMoments(picture, kAnalysisThreshold);
    benchmark::DoNotOptimize(picture.Surf);
  }
}
BENCHMARK(BM_TurnaroundMoments)->Unit(benchmark::kMicrosecond);

// The picture drawn with its axes and results line, the moments included: the
// drawing alone is this less BM_TurnaroundMoments.
void BM_TurnaroundDraw(benchmark::State& state) {
  GraphicsSurface surface(MakeNullWindow(1016, 720));
  Picture picture;
  Settings settings;
  settings.Scale = 1;
  Display display(surface, picture, settings, '.');
  display.OpenDisplay(settings.HelpText, 1);
  MakeFrame(picture);
  for (auto _ : state) {
    display.RefreshDisplay(1);
    benchmark::DoNotOptimize(surface.Image().At(30, 30));
  }
}
BENCHMARK(BM_TurnaroundDraw)->Unit(benchmark::kMicrosecond);

// The purge of whatever else came, then the answer, until it has left.
void BM_TurnaroundAnswer(benchmark::State& state) {
  Line line;
  PosixSerialPort port;
  port.OpenDevice(line.slave);
  for (auto _ : state) {
    port.PurgeBuffers();
    SendAcknowledge(port, 1);
    line.TakeAnswer();
  }
}
BENCHMARK(BM_TurnaroundAnswer)->Unit(benchmark::kMicrosecond);

// The plain reader's two stages: a blocking read of the chunk, and the answer.
void BM_ReaderRead(benchmark::State& state) {
  Line line;
  const int fd = open(line.slave.c_str(), O_RDWR | O_NOCTTY);
  SetPlainReaderLine(fd);
  std::vector<uint8_t> out(kChunk);
  for (auto _ : state) {
    line.Send(kChunk);
    for (size_t got = 0; got < kChunk;) {
      const ssize_t n = read(fd, out.data() + got, kChunk - got);
      if (n <= 0) std::abort();
      got += static_cast<size_t>(n);
    }
  }
  close(fd);
}
BENCHMARK(BM_ReaderRead)->Unit(benchmark::kMicrosecond);

void BM_ReaderAnswer(benchmark::State& state) {
  Line line;
  const int fd = open(line.slave.c_str(), O_RDWR | O_NOCTTY);
  const uint8_t answer[2] = {255, 1};
  for (auto _ : state) {
    if (write(fd, answer, 2) != 2) std::abort();
    line.TakeAnswer();
  }
  close(fd);
}
BENCHMARK(BM_ReaderAnswer)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace gris
