#include "link/posix_serial_port.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "core/posix_line_speed.h"
#include "core/posix_serial_device.h"
#include "link/speed_tolerance.h"

namespace gris {
namespace {

struct StandardSpeed {
  int32_t baud_rate;
  speed_t code;
};

constexpr StandardSpeed kStandardSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// The termios code of a standard speed, or B0 when the speed has none.
speed_t StandardSpeedCode(int32_t baud_rate) {
  for (const StandardSpeed& speed : kStandardSpeeds) {
    if (speed.baud_rate == baud_rate) return speed.code;
  }
  return B0;
}

}  // namespace

PosixSerialPort::PosixSerialPort(NameResolver resolver) : resolver_(std::move(resolver)) {}

PosixSerialPort::~PosixSerialPort() { Release(); }

bool PosixSerialPort::Open(std::string_view name) {
  const std::string path = resolver_ ? resolver_(name) : std::string(name);
  if (path.empty()) return Fail(ENOENT);
  // HUPCL is set on purpose: DTR and RTS then drop when the device is last closed
  // even if the program dies without releasing the port, so the far end always
  // sees the program go away.
  UniqueFd fd;
  std::string ignored;
  if (!OpenSerialDevice(path, RawLineMode{.drop_lines_on_close = true}, &fd, &ignored)) {
    return Fail(errno);
  }
  fd_ = std::move(fd);
  pace_.Reset();
  return true;
}

bool PosixSerialPort::ApplyLineFormat(int32_t baud_rate, int data_bits, char parity,
                                      int stop_bits, bool xon_xoff, bool rts_cts) {
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  const int fd = fd_.Get();
  termios line{};
  if (tcgetattr(fd, &line) != 0) return Fail(errno);
  line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  line.c_cflag |= kSizes[data_bits - 5];
  if (parity != 'N') line.c_cflag |= PARENB;
  if (parity == 'O') line.c_cflag |= PARODD;
  if (stop_bits == 2) line.c_cflag |= CSTOPB;
  if (rts_cts) line.c_cflag |= CRTSCTS;
  line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  if (xon_xoff) line.c_iflag |= IXON | IXOFF;

  const speed_t code = StandardSpeedCode(baud_rate);
  if (code != B0 && cfsetspeed(&line, code) != 0) return Fail(errno);
  if (tcsetattr(fd, TCSANOW, &line) != 0) return Fail(errno);
  // tcsetattr succeeds when any part of the request was taken, and a driver may
  // quietly change what its hardware cannot do (a pseudo-terminal is always 8 bits
  // without parity; some USB adapters have no 5 or 6 bits): read the line back, and
  // refuse a format that is not the one asked for rather than run on another.
  termios taken{};
  if (tcgetattr(fd, &taken) != 0) return Fail(errno);
  constexpr tcflag_t kFormatFlags = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS;
  constexpr tcflag_t kFlowFlags = IXON | IXOFF;
  if ((taken.c_cflag & kFormatFlags) != (line.c_cflag & kFormatFlags) ||
      (taken.c_iflag & kFlowFlags) != (line.c_iflag & kFlowFlags)) {
    return Fail(EINVAL);
  }
  if (code != B0) {
    if (cfgetospeed(&taken) != code) return Fail(EINVAL);
  } else {
    int32_t actual = 0;
    if (!SetLineSpeed(fd, baud_rate, &actual)) return Fail(errno);
    if (!SpeedWithinTolerance(baud_rate, actual)) return Fail(EINVAL);
  }
  return SetDtrAndRts(fd, true) || Fail(errno);
}

bool PosixSerialPort::ReadChunk(bool polled_ready) {
  const std::span<uint8_t> buffer = EmptyBuffer();
  ssize_t count;
  do {
    count = ::read(fd_.Get(), buffer.data(), buffer.size());
  } while (count < 0 && errno == EINTR);
  backlog_likely_ = count >= static_cast<ssize_t>(kBacklogChunk);
  if (count > 0) {
    pace_.Read(Clock::now(), static_cast<size_t>(count));
    Filled(static_cast<size_t>(count));
    return true;
  }
  // With VMIN = 0 a read with no data gives 0 bytes, so zero means end of file,
  // that is a hang-up, only when poll() said ready. EIO is what a pseudo-terminal
  // whose master closed gives.
  if ((count == 0 && polled_ready) || (count < 0 && errno != EAGAIN)) {
    LoseDevice(count == 0 ? EIO : errno);
  }
  return false;
}

bool PosixSerialPort::WaitForInput(int timeout_ms) {
  pace_.Reset();
  return WaitForNextByte(timeout_ms);
}

bool PosixSerialPort::WaitForBytes(int32_t count, int timeout_ms) {
  if (HoldsInput()) {
    Succeed();
    return true;
  }
  if (!Usable()) return false;
  // When the bytes trickle in slower than they are read, a piece of them is let
  // gather first, then read without a poll().
  const Clock::duration gather = pace_.GatherTime(count);
  if (gather > Clock::duration::zero()) {
    std::this_thread::sleep_for(std::min<Clock::duration>(gather, std::chrono::milliseconds(timeout_ms)));
    if (ReadChunk(false)) {
      Succeed();
      return true;
    }
  }
  return WaitForNextByte(timeout_ms);
}

bool PosixSerialPort::ReadArrived() {
  // When the last read took a large chunk, the line is running ahead of the reader
  // and more is most likely waiting: a read first spares a poll() for each chunk.
  // Otherwise the reader has caught up with the line, a read now would find nothing,
  // and the wait starts in poll() at once.
  if (backlog_likely_) ReadChunk(false);
  return !Lost();
}

bool PosixSerialPort::ReadWithin(int timeout_ms) {
  pollfd entry{fd_.Get(), POLLIN, 0};
  const int ready = poll(&entry, 1, timeout_ms);
  if (ready < 0) return errno == EINTR || Fail(errno);
  if (ready == 0) return true;
  if (entry.revents & POLLNVAL) return Fail(EBADF);
  ReadChunk(true);
  return !Lost();
}

bool PosixSerialPort::WriteAll(std::span<const uint8_t> bytes) {
  const auto room_wait = std::chrono::milliseconds(kWriteRoomWaitMs);
  Clock::time_point deadline = Clock::now() + room_wait;
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd_.Get(), bytes.data(), bytes.size());
    if (count > 0) {
      bytes = bytes.subspan(static_cast<size_t>(count));
      deadline = Clock::now() + room_wait;  // each byte may wait as long for room
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno == EAGAIN) {
      // The output queue is full: wait for room rather than lose a byte.
      pollfd entry{fd_.Get(), POLLOUT, 0};
      const int ready = poll(&entry, 1, RemainingMs(deadline));
      if (ready < 0 && errno != EINTR) return Fail(errno);
      if (ready == 0 && Clock::now() >= deadline) return Fail(ETIMEDOUT);
      if (ready > 0 && (entry.revents & (POLLHUP | POLLERR))) return LoseDevice(EIO);
      continue;
    }
    const int error = count < 0 ? errno : EIO;
    return error == EIO ? LoseDevice(error) : Fail(error);
  }
  return true;
}

bool PosixSerialPort::QueuedInput(int32_t* count) {
  int queued = 0;
  if (ioctl(fd_.Get(), FIONREAD, &queued) != 0 || queued < 0) queued = 0;
  *count = queued;
  if (queued > 0 || HoldsInput()) return true;
  // Nothing waits: look, without waiting, whether the device has gone away, so
  // that a hang-up is noticed here and not by an idle poll() that never blocks.
  pollfd entry{fd_.Get(), POLLIN, 0};
  if (poll(&entry, 1, 0) > 0) ReadChunk(true);
  return !Lost();
}

bool PosixSerialPort::QueuedOutput(int32_t* count) {
  int queued = 0;
  if (ioctl(fd_.Get(), TIOCOUTQ, &queued) != 0) return Fail(errno);
  *count = queued > 0 ? queued : 0;
  return true;
}

bool PosixSerialPort::WaitUntilSent() {
  while (tcdrain(fd_.Get()) != 0) {
    if (errno != EINTR) return Fail(errno);
  }
  // A driver may still count bytes in its hardware FIFO for a moment: a short
  // sleep keeps a caller that asks again from spinning.
  int queued = 0;
  if (ioctl(fd_.Get(), TIOCOUTQ, &queued) == 0 && queued > 0) poll(nullptr, 0, 1);
  return true;
}

void PosixSerialPort::PurgeBuffers() {
  pace_.Reset();
  BufferedSerialPort::PurgeBuffers();
}

bool PosixSerialPort::DiscardQueues() { return tcflush(fd_.Get(), TCIOFLUSH) == 0 || Fail(errno); }

int PosixSerialPort::PollDescriptor() const { return Lost() ? -1 : fd_.Get(); }

void PosixSerialPort::Release() {
  if (!fd_.Valid()) return;
  // Errors are of no use here (a device gone away refuses all of these), so none
  // is checked; closing the descriptor also gives up the advisory lock.
  //
  // Only the input is discarded. What was written has been waited for already
  // (the acknowledgement drains), and discarding output could still take it from
  // the far end: on a pseudo-terminal, whose drain returns at once, flushing the
  // output empties what the other side has not read yet, and the device would
  // never see the acknowledgement of the last frame.
  tcflush(fd_.Get(), TCIFLUSH);
  SetDtrAndRts(fd_.Get(), false);
  ioctl(fd_.Get(), TIOCNXCL);
  fd_.Reset();
}

}  // namespace gris
