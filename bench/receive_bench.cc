// Receiving the largest frames through a pseudo-terminal with the real serial
// port: how many bytes a second the reception takes in, with a device thread
// writing each frame on the master side as fast as the pseudo-terminal allows.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "link/posix_serial_port.h"
#include "link/reception.h"
#include "core/posix_unique_fd.h"
#include "picture/picture.h"
#include "plain_reader_line.h"

namespace gris {
namespace {

// A pseudo-terminal, and the device on its master side: a thread that writes one
// whole 255 x 255 frame for each Send(), as fast as the pseudo-terminal takes it.
class FrameDevice {
 public:
  FrameDevice() {
    int master_fd = -1;
    int slave_fd = -1;
    char slave_name[256] = {};
    if (openpty(&master_fd, &slave_fd, slave_name, nullptr, nullptr) != 0) return;
    master_.Reset(master_fd);
    slave_.Reset(slave_fd);
    slave_name_ = slave_name;
    fcntl(master_fd, F_SETFL, fcntl(master_fd, F_GETFL) | O_NONBLOCK);
    frame_ = {255, 255};
    for (int i = 0; i < 255 * 255; ++i) frame_.push_back(static_cast<uint8_t>(i * 7));
    thread_ = std::thread([this] { Run(); });
  }
  ~FrameDevice() {
    stop_ = true;
    send_.release();
    if (thread_.joinable()) thread_.join();
  }
  FrameDevice(const FrameDevice&) = delete;
  FrameDevice& operator=(const FrameDevice&) = delete;

  bool Opened() const { return master_.Valid(); }
  int Slave() const { return slave_.Get(); }
  const std::string& SlaveName() const { return slave_name_; }
  size_t FrameBytes() const { return frame_.size(); }
  void Send() { send_.release(); }

 private:
  void Run() {
    for (;;) {
      send_.acquire();
      if (stop_) return;
      size_t sent = 0;
      while (sent < frame_.size() && !stop_) {
        const ssize_t count = write(master_.Get(), frame_.data() + sent, frame_.size() - sent);
        if (count > 0) {
          sent += static_cast<size_t>(count);
        } else {
          pollfd entry{master_.Get(), POLLOUT, 0};  // full: wait, but not past a stop
          poll(&entry, 1, 100);
        }
      }
    }
  }

  UniqueFd master_;
  UniqueFd slave_;
  std::string slave_name_;
  std::vector<uint8_t> frame_;
  std::counting_semaphore<> send_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void BM_ReceiveFullFramesOverPty(benchmark::State& state) {
  FrameDevice device;
  if (!device.Opened()) {
    state.SkipWithError("openpty failed");
    return;
  }
  PosixSerialPort port;
  port.OpenDevice(device.SlaveName());
  port.SetLineFormat(115200, 8, 'N', 1, false, false);
  if (port.LastError() != 0) {
    state.SkipWithError("the pseudo-terminal cannot be opened as a port");
    return;
  }
  Picture picture;
  for (auto _ : state) {
    device.Send();
    const ReceptionResult result = ReceivePicture(port, picture, nullptr);
    if (!result.received) {
      state.SkipWithError("a frame was not received whole");
      break;
    }
    benchmark::DoNotOptimize(picture.Pixels.get());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(device.FrameBytes()));
}
BENCHMARK(BM_ReceiveFullFramesOverPty)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick of the one above: the same frames through the same kind of
// pseudo-terminal, read with plain blocking read() calls, as fast as the line goes.
void BM_ReadFullFramesOverPtyPlainly(benchmark::State& state) {
  FrameDevice device;
  if (!device.Opened()) {
    state.SkipWithError("openpty failed");
    return;
  }
  SetPlainReaderLine(device.Slave());
  std::vector<uint8_t> received(device.FrameBytes());
  for (auto _ : state) {
    device.Send();
    size_t got = 0;
    while (got < received.size()) {
      const ssize_t count = read(device.Slave(), received.data() + got, received.size() - got);
      if (count <= 0) {
        state.SkipWithError("the pseudo-terminal failed");
        break;
      }
      got += static_cast<size_t>(count);
    }
    benchmark::DoNotOptimize(received.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(device.FrameBytes()));
}
BENCHMARK(BM_ReadFullFramesOverPtyPlainly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace gris
