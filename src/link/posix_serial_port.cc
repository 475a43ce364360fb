#include "link/posix_serial_port.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "core/posix_line_speed.h"
#include "core/posix_serial_device.h"
#include "link/speed_tolerance.h"

namespace gris {
namespace {

using Clock = std::chrono::steady_clock;

// How long WriteByte waits for room in a full output queue before giving up.
constexpr std::chrono::milliseconds kWriteRoomWait{5000};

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

int RemainingMs(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  // Rounded up so that poll() never comes back just before the deadline.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

}  // namespace

PosixSerialPort::PosixSerialPort(NameResolver resolver) : resolver_(std::move(resolver)) {}

PosixSerialPort::~PosixSerialPort() { Release(); }

bool PosixSerialPort::Fail(int error) {
  last_error_ = error != 0 ? error : EIO;
  return false;
}

bool PosixSerialPort::Usable() {
  if (!fd_.Valid()) return Fail(EBADF);
  if (lost_) return Fail(EIO);
  return true;
}

void PosixSerialPort::OpenDevice(std::string_view name) {
  if (Open(name)) Succeed();
}

bool PosixSerialPort::Open(std::string_view name) {
  if (fd_.Valid()) return Fail(EBUSY);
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
  lost_ = false;
  buffer_begin_ = buffer_end_ = 0;
  pace_.Reset();
  return true;
}

void PosixSerialPort::SetLineFormat(int32_t baud_rate, int data_bits, char parity,
                                    int stop_bits, bool xon_xoff, bool rts_cts) {
  if (Usable() && ApplyLineFormat(baud_rate, data_bits, parity, stop_bits, xon_xoff, rts_cts)) {
    Succeed();
  }
}

bool PosixSerialPort::ApplyLineFormat(int32_t baud_rate, int data_bits, char parity,
                                      int stop_bits, bool xon_xoff, bool rts_cts) {
  if (baud_rate <= 0 || data_bits < 5 || data_bits > 8 || (stop_bits != 1 && stop_bits != 2) ||
      (parity != 'N' && parity != 'E' && parity != 'O')) {
    return Fail(EINVAL);
  }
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

size_t PosixSerialPort::ReadChunk(bool polled_ready) {
  buffer_begin_ = buffer_end_ = 0;
  ssize_t count;
  do {
    count = ::read(fd_.Get(), buffer_.data(), buffer_.size());
  } while (count < 0 && errno == EINTR);
  backlog_likely_ = count >= static_cast<ssize_t>(kBacklogChunk);
  if (count > 0) {
    pace_.Read(Clock::now(), static_cast<size_t>(count));
    buffer_end_ = static_cast<size_t>(count);
    return buffer_end_;
  }
  // With VMIN = 0 a read with no data gives 0 bytes, so zero means end of file,
  // that is a hang-up, only when poll() said ready. EIO is what a pseudo-terminal
  // whose master closed gives.
  if ((count == 0 && polled_ready) || (count < 0 && errno != EAGAIN)) {
    lost_ = true;
    last_error_ = count == 0 ? EIO : errno;
  }
  return 0;
}

bool PosixSerialPort::WaitForInput(int timeout_ms) {
  pace_.Reset();
  return WaitForNextByte(timeout_ms);
}

bool PosixSerialPort::WaitForBytes(int32_t count, int timeout_ms) {
  if (buffer_begin_ < buffer_end_) {
    Succeed();
    return true;
  }
  if (!Usable()) return false;
  // When the bytes trickle in slower than they are read, a piece of them is let
  // gather first, then read without a poll().
  const Clock::duration gather = pace_.GatherTime(count);
  if (gather > Clock::duration::zero()) {
    std::this_thread::sleep_for(std::min<Clock::duration>(gather, std::chrono::milliseconds(timeout_ms)));
    if (ReadChunk(false) > 0) {
      Succeed();
      return true;
    }
  }
  return WaitForNextByte(timeout_ms);
}

bool PosixSerialPort::WaitForNextByte(int timeout_ms) {
  if (buffer_begin_ < buffer_end_) {
    Succeed();
    return true;
  }
  if (!Usable()) return false;
  // When the last read took a large chunk, the line is running ahead of the reader
  // and more is most likely waiting: a read first spares a poll() for each chunk.
  // Otherwise the reader has caught up with the line, a read now would find nothing,
  // and the wait starts in poll() at once.
  if (backlog_likely_ && ReadChunk(false) > 0) {
    Succeed();
    return true;
  }
  if (lost_) return Fail(last_error_);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    pollfd entry{fd_.Get(), POLLIN, 0};
    const int ready = poll(&entry, 1, RemainingMs(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (ready == 0) {
      if (Clock::now() >= deadline) return Fail(ETIMEDOUT);
      continue;
    }
    if (entry.revents & POLLNVAL) return Fail(EBADF);
    if (ReadChunk(true) > 0) {
      Succeed();
      return true;
    }
    if (lost_) return Fail(last_error_);
  }
}

uint8_t PosixSerialPort::ReadByte(int timeout_ms) {
  if (buffer_begin_ == buffer_end_ && !WaitForNextByte(timeout_ms)) return 0;
  Succeed();
  return buffer_[buffer_begin_++];
}

int32_t PosixSerialPort::ReadBuffered(uint8_t* out, int32_t count) {
  const size_t held = buffer_end_ - buffer_begin_;
  const size_t taken = count > 0 ? std::min(held, static_cast<size_t>(count)) : 0;
  if (taken == 0) return 0;
  std::memcpy(out, buffer_.data() + buffer_begin_, taken);
  buffer_begin_ += taken;
  Succeed();
  return static_cast<int32_t>(taken);
}

void PosixSerialPort::WriteByte(uint8_t byte) { WriteBytes(std::span<const uint8_t>(&byte, 1)); }

void PosixSerialPort::WriteBytes(std::span<const uint8_t> bytes) {
  if (Usable() && WriteAll(bytes)) Succeed();
}

bool PosixSerialPort::WriteAll(std::span<const uint8_t> bytes) {
  Clock::time_point deadline = Clock::now() + kWriteRoomWait;
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd_.Get(), bytes.data(), bytes.size());
    if (count > 0) {
      bytes = bytes.subspan(static_cast<size_t>(count));
      deadline = Clock::now() + kWriteRoomWait;  // each byte may wait as long for room
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno == EAGAIN) {
      // The output queue is full: wait for room rather than lose a byte.
      pollfd entry{fd_.Get(), POLLOUT, 0};
      const int ready = poll(&entry, 1, RemainingMs(deadline));
      if (ready < 0 && errno != EINTR) return Fail(errno);
      if (ready == 0 && Clock::now() >= deadline) return Fail(ETIMEDOUT);
      if (ready > 0 && (entry.revents & (POLLHUP | POLLERR))) {
        lost_ = true;
        return Fail(EIO);
      }
      continue;
    }
    const int error = count < 0 ? errno : EIO;
    if (error == EIO) lost_ = true;
    return Fail(error);
  }
  return true;
}

int32_t PosixSerialPort::PendingInput() {
  if (!Usable()) return 0;
  const auto own = static_cast<int32_t>(buffer_end_ - buffer_begin_);
  int queued = 0;
  if (ioctl(fd_.Get(), FIONREAD, &queued) != 0 || queued < 0) queued = 0;
  if (own + queued > 0) {
    Succeed();
    return own + queued;
  }
  // Nothing waits: look, without waiting, whether the device has gone away, so
  // that a hang-up is noticed here and not by an idle poll() that never blocks.
  pollfd entry{fd_.Get(), POLLIN, 0};
  if (poll(&entry, 1, 0) > 0 && ReadChunk(true) > 0) {
    Succeed();
    return static_cast<int32_t>(buffer_end_);
  }
  if (lost_) return 0;
  Succeed();
  return 0;
}

int32_t PosixSerialPort::PendingOutput() {
  if (!Usable()) return 0;
  int queued = 0;
  if (ioctl(fd_.Get(), TIOCOUTQ, &queued) == 0) {
    Succeed();
  } else {
    Fail(errno);
  }
  return queued > 0 ? queued : 0;
}

void PosixSerialPort::DrainOutput() {
  if (Usable() && WaitUntilSent()) Succeed();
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
  buffer_begin_ = buffer_end_ = 0;
  pace_.Reset();
  if (!Usable()) return;
  if (tcflush(fd_.Get(), TCIOFLUSH) == 0) {
    Succeed();
  } else {
    Fail(errno);
  }
}

int PosixSerialPort::PollDescriptor() const { return lost_ ? -1 : fd_.Get(); }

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
  lost_ = false;
  buffer_begin_ = buffer_end_ = 0;
}

}  // namespace gris
