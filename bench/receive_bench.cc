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

void BM_ReceiveFullFramesOverPty(benchmark::State& state) {
  int master_fd = -1;
  int slave_fd = -1;
  char slave_name[256] = {};
  if (openpty(&master_fd, &slave_fd, slave_name, nullptr, nullptr) != 0) {
    state.SkipWithError("openpty failed");
    return;
  }
  UniqueFd master(master_fd);
  fcntl(master_fd, F_SETFL, fcntl(master_fd, F_GETFL) | O_NONBLOCK);
  UniqueFd slave(slave_fd);
  PosixSerialPort port;
  port.OpenDevice(slave_name);
  port.SetLineFormat(115200, 8, 'N', 1, false, false);
  if (port.LastError() != 0) {
    state.SkipWithError("the pseudo-terminal cannot be opened as a port");
    return;
  }

  std::vector<uint8_t> frame{255, 255};
  for (int i = 0; i < 255 * 255; ++i) frame.push_back(static_cast<uint8_t>(i * 7));

  // The device: one frame for each release of `send`.
  std::counting_semaphore<> send(0);
  std::atomic<bool> stop{false};
  std::thread device([&] {
    for (;;) {
      send.acquire();
      if (stop) return;
      size_t sent = 0;
      while (sent < frame.size() && !stop) {
        const ssize_t count = write(master.Get(), frame.data() + sent, frame.size() - sent);
        if (count > 0) {
          sent += static_cast<size_t>(count);
        } else {
          pollfd entry{master.Get(), POLLOUT, 0};  // full: wait, but not past a stop
          poll(&entry, 1, 100);
        }
      }
    }
  });

  Picture picture;
  for (auto _ : state) {
    send.release();
    const ReceptionResult result = ReceivePicture(port, picture, nullptr);
    if (!result.received) {
      state.SkipWithError("a frame was not received whole");
      break;
    }
    benchmark::DoNotOptimize(picture.Pixels.get());
  }
  stop = true;
  send.release();
  device.join();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.size()));
}
BENCHMARK(BM_ReceiveFullFramesOverPty)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick of the one above: the same frames through the same kind of
// pseudo-terminal, read with plain blocking read() calls, as fast as the line goes.
void BM_ReadFullFramesOverPtyPlainly(benchmark::State& state) {
  int master_fd = -1;
  int slave_fd = -1;
  if (openpty(&master_fd, &slave_fd, nullptr, nullptr, nullptr) != 0) {
    state.SkipWithError("openpty failed");
    return;
  }
  UniqueFd master(master_fd);
  UniqueFd slave(slave_fd);
  SetPlainReaderLine(slave_fd);

  std::vector<uint8_t> frame{255, 255};
  for (int i = 0; i < 255 * 255; ++i) frame.push_back(static_cast<uint8_t>(i * 7));
  std::counting_semaphore<> send(0);
  std::atomic<bool> stop{false};
  std::thread device([&] {
    for (;;) {
      send.acquire();
      if (stop) return;
      size_t sent = 0;
      while (sent < frame.size()) {
        const ssize_t count = write(master.Get(), frame.data() + sent, frame.size() - sent);
        if (count > 0) sent += static_cast<size_t>(count);
      }
    }
  });

  std::vector<uint8_t> received(frame.size());
  for (auto _ : state) {
    send.release();
    size_t got = 0;
    while (got < frame.size()) {
      const ssize_t count = read(slave.Get(), received.data() + got, frame.size() - got);
      if (count <= 0) {
        state.SkipWithError("the pseudo-terminal failed");
        break;
      }
      got += static_cast<size_t>(count);
    }
    benchmark::DoNotOptimize(received.data());
  }
  stop = true;
  send.release();
  device.join();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.size()));
}
BENCHMARK(BM_ReadFullFramesOverPtyPlainly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace gris
