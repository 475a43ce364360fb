#include "serial_endpoint.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <cstring>

#include "line_speed.h"

namespace gris::device {
namespace {

constexpr auto kRetry = std::chrono::milliseconds(500);
constexpr auto kHangupPause = std::chrono::seconds(1);

}  // namespace

std::unique_ptr<SerialEndpoint> SerialEndpoint::Open(const std::string& path, long baud,
                                                     std::string* error) {
  std::unique_ptr<SerialEndpoint> endpoint(new SerialEndpoint(path, baud));
  if (!endpoint->OpenDevice(error)) return nullptr;
  return endpoint;
}

bool SerialEndpoint::OpenDevice(std::string* error) {
  auto fail = [&](const std::string& what) {
    *error = "'" + path_ + "': " + what + ": " + std::strerror(errno);
    fd_.Reset();
    return false;
  };
  fd_.Reset(::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd_.Valid()) return fail("cannot open the device");
  if (!::isatty(fd_.Get())) return fail("not a serial device");
  // The advisory lock keeps out programs that honour it; TIOCEXCL keeps out the
  // others, except root. Each alone leaves a gap.
  if (::flock(fd_.Get(), LOCK_EX | LOCK_NB) != 0) return fail("the device is in use");
  if (::ioctl(fd_.Get(), TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL) {
    return fail("cannot take the device for this program alone");
  }
  termios mode;
  if (::tcgetattr(fd_.Get(), &mode) != 0) return fail("cannot read the line settings");
  ::cfmakeraw(&mode);
  mode.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
  mode.c_cflag |= CS8 | CLOCAL | CREAD;
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  if (::tcsetattr(fd_.Get(), TCSANOW, &mode) != 0) return fail("cannot set the line to raw 8N1");
  if (!SetLineSpeed(fd_.Get(), baud_)) {
    return fail("the device does not take " + std::to_string(baud_) + " baud");
  }
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd_.Get(), TIOCMBIS, &lines);  // not every device has modem lines
  ::tcflush(fd_.Get(), TCIOFLUSH);
  return true;
}

std::string SerialEndpoint::Description() const {
  return path_ + " at " + std::to_string(baud_) + " baud";
}

bool SerialEndpoint::Gone() const {
  if (!fd_.Valid()) return true;
  pollfd state = {fd_.Get(), 0, 0};
  return ::poll(&state, 1, 0) < 0 || (state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

LineStatus SerialEndpoint::WaitAttached() {
  while (Gone()) {
    fd_.Reset();
    std::string ignored;
    if (OpenDevice(&ignored)) break;
    if (!PauseUntil(Clock::now() + kRetry)) return LineStatus::kInterrupted;
  }
  return LineStatus::kOk;
}

bool SerialEndpoint::Hangup() {
  fd_.Reset();
  if (!PauseUntil(Clock::now() + kHangupPause)) return true;  // interrupted: the loop ends
  return OpenDevice(&error_);
}

}  // namespace gris::device
