#include "core/posix_serial_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <utility>

#include "core/posix_line_speed.h"

namespace gris {
namespace {

int OpenRetrying(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Raw 8N1 with the receiver on, no modem-status dependence and no flow control;
// VTIME = 0, so a read never waits on its own: the descriptor is non-blocking,
// and every wait happens in poll().
void MakeRaw(const RawLineMode& mode, termios* line) {
  cfmakeraw(line);
  line->c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
  line->c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  line->c_cflag |= CS8 | CLOCAL | CREAD;
  if (mode.drop_lines_on_close) line->c_cflag |= HUPCL;
  line->c_cc[VMIN] = static_cast<cc_t>(mode.min_read_bytes);
  line->c_cc[VTIME] = 0;
}

// Closes what was opened and names the failed step, errno kept as the failing
// call set it.
bool Refuse(UniqueFd* fd, std::string error_text, std::string* error) {
  const int cause = errno;
  fd->Reset();
  *error = std::move(error_text);
  errno = cause;
  return false;
}

}  // namespace

bool SetDtrAndRts(int fd, bool on) {
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &lines) == 0) return true;
  return errno == ENOTTY || errno == EINVAL;
}

bool OpenSerialDevice(const std::string& path, const RawLineMode& mode, UniqueFd* fd,
                      std::string* error) {
  fd->Reset(OpenRetrying(path));
  if (!fd->Valid()) return Refuse(fd, "cannot open the device", error);
  // Both kinds of exclusivity, since each alone has a gap: the advisory lock is
  // honoured only by programs that take it too, but holds for every user; TIOCEXCL
  // stops every later open() of the device, but not one by root. The lock comes
  // first so that a refused opening never marks another holder's line exclusive.
  if (flock(fd->Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) errno = EBUSY;
    return Refuse(fd, "the device is in use", error);
  }
  termios line{};
  if (tcgetattr(fd->Get(), &line) != 0) {
    return Refuse(fd, errno == ENOTTY ? "not a serial device" : "cannot read the line settings",
                  error);
  }
  MakeRaw(mode, &line);
  if (tcsetattr(fd->Get(), TCSANOW, &line) != 0) {
    return Refuse(fd, "cannot set the line to raw 8N1", error);
  }
  if (mode.baud_rate > 0 && !SetLineSpeed(fd->Get(), mode.baud_rate, nullptr)) {
    return Refuse(fd, "the device does not take " + std::to_string(mode.baud_rate) + " baud",
                  error);
  }
  if (!SetDtrAndRts(fd->Get(), true)) return Refuse(fd, "cannot assert DTR and RTS", error);
  if (tcflush(fd->Get(), TCIOFLUSH) != 0) return Refuse(fd, "cannot empty the line", error);
  if (ioctl(fd->Get(), TIOCEXCL) != 0) {
    return Refuse(fd, "cannot take the device for this program alone", error);
  }
  return true;
}

}  // namespace gris
