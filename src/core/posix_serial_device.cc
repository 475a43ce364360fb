#include "core/posix_serial_device.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "core/posix_line_speed.h"
#include "core/serial_errors.h"

namespace gris {
namespace {

int OpenRetrying(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A device number as /proc/<pid>/stat writes a controlling terminal (tty_nr).
unsigned long ProcTtyNumber(dev_t device) {
  const unsigned long major_number = major(device);
  const unsigned long minor_number = minor(device);
  return (minor_number & 0xffUL) | (major_number << 8) | ((minor_number & ~0xffUL) << 12);
}

// Whether the process's /proc stat line names `tty_number` as its controlling
// terminal: the fifth field after the command's closing parenthesis.
bool HasControllingTerminal(const char* pid, unsigned long tty_number) {
  std::ifstream stat_file(std::string("/proc/") + pid + "/stat");
  std::string line;
  if (!std::getline(stat_file, line)) return false;
  const std::size_t command_end = line.rfind(')');
  if (command_end == std::string::npos) return false;
  std::istringstream fields(line.substr(command_end + 1));
  std::string state;
  long parent = 0, group = 0, session = 0;
  unsigned long terminal = 0;
  return fields >> state >> parent >> group >> session >> terminal && terminal == tty_number;
}

// Whether the terminal is the controlling terminal of a session: a shell's or a
// login's (a getty on a serial console too). The opening used O_NOCTTY, so it is
// never this program's doing; a device that nobody logs in on, a pseudo-terminal
// made by the simulator included, is nobody's. Only the terminal's own session may
// ask the terminal itself (TIOCGSID), so every process is looked at instead.
bool IsSessionTerminal(int fd) {
  struct stat info{};
  if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  const unsigned long tty_number = ProcTtyNumber(info.st_rdev);
  const std::unique_ptr<DIR, int (*)(DIR*)> processes(opendir("/proc"), closedir);
  if (!processes) return false;
  while (const dirent* entry = readdir(processes.get())) {
    if (std::isdigit(static_cast<unsigned char>(entry->d_name[0])) &&
        HasControllingTerminal(entry->d_name, tty_number)) {
      return true;
    }
  }
  return false;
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
  // Checked before anything is done to the line: that person's terminal is not
  // locked, set raw or emptied.
  if (IsSessionTerminal(fd->Get())) {
    errno = kSessionTerminalError;
    return Refuse(fd, "the terminal of a session (a shell or a login), not a device", error);
  }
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
