/*
 * Sets a terminal's speed as a plain number and judges the speed the driver settled on, leaving
 * the other line settings as they were read.
 */
#include "link/serial_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdlib>

namespace gris {

int SetArbitrarySpeed(int fd, int32_t baud_rate, int32_t* actual) {
  struct termios2 line {};
  if (ioctl(fd, TCGETS2, &line) != 0) return errno;
  line.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  line.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  line.c_ispeed = static_cast<speed_t>(baud_rate);
  line.c_ospeed = static_cast<speed_t>(baud_rate);
  if (ioctl(fd, TCSETS2, &line) != 0) return errno;
  if (ioctl(fd, TCGETS2, &line) != 0) return errno;
  *actual = static_cast<int32_t>(line.c_ospeed);
  return 0;
}

bool SpeedWithinTolerance(int32_t wanted, int32_t actual) {
  // Multiplying by 50 tests 2% in whole numbers, in 64 bits against overflow: for 9600, a
  // difference of 192 passes and 193 does not.
  return std::abs(static_cast<int64_t>(actual) - wanted) * 50 <= wanted;
}

}  // namespace gris
