// Kept apart: the kernel's termios2 header cannot share a file with <termios.h>.
#include "line_speed.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace gris::device {

bool SetLineSpeed(int fd, long baud) {
  struct termios2 mode;
  if (ioctl(fd, TCGETS2, &mode) != 0) return false;
  mode.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  mode.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  mode.c_ispeed = static_cast<speed_t>(baud);
  mode.c_ospeed = static_cast<speed_t>(baud);
  return ioctl(fd, TCSETS2, &mode) == 0;
}

}  // namespace gris::device
