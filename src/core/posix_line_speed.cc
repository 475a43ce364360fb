/*
 * Sets and reads a terminal's speed; setting starts from the current settings, so that all but the
 * speed stays as it was.
 */
#include "core/posix_line_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace gris {

bool SetLineSpeed(int fd, int32_t baud_rate, int32_t* taken) {
  struct termios2 line {};
  if (ioctl(fd, TCGETS2, &line) != 0) return false;
  // The old output and input codes are cleared first, since OR-ing BOTHER onto them could leave
  // stray bits.
  line.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  line.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  line.c_ispeed = static_cast<speed_t>(baud_rate);
  line.c_ospeed = static_cast<speed_t>(baud_rate);
  if (ioctl(fd, TCSETS2, &line) != 0) return false;
  if (taken == nullptr) return true;
  // Read back, as the driver may have settled on another speed.
  if (ioctl(fd, TCGETS2, &line) != 0) return false;
  *taken = static_cast<int32_t>(line.c_ospeed);
  return true;
}

bool ReadLineSpeed(int fd, LineSpeed* speed) {
  struct termios2 line {};
  if (ioctl(fd, TCGETS2, &line) != 0) return false;
  speed->output_baud_rate = static_cast<int32_t>(line.c_ospeed);
  speed->arbitrary = (line.c_cflag & CBAUD) == BOTHER;
  return true;
}

}  // namespace gris
