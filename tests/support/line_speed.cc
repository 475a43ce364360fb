/*
 * Each call asks the kernel afresh through termios2, so both answers describe the line as it is
 * set at that moment.
 */
#include "support/line_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace gris {

int32_t LineOutputSpeed(int fd) {
  struct termios2 line {};
  if (ioctl(fd, TCGETS2, &line) != 0) return -1;
  return static_cast<int32_t>(line.c_ospeed);
}

bool LineSpeedIsArbitrary(int fd) {
  struct termios2 line {};
  return ioctl(fd, TCGETS2, &line) == 0 && (line.c_cflag & CBAUD) == BOTHER;
}

}  // namespace gris
