#pragma once

#include <cstdint>

namespace gris {

// The output speed a terminal's line is set to, in bits per second, read through
// the kernel's termios2 interface, which also tells speeds that have no B<n> code;
// -1 when it cannot be read. Kept apart from <termios.h>, as in the product.
int32_t LineOutputSpeed(int fd);

// True when the line's speed is given as a number of its own (BOTHER), not as one
// of the standard codes.
bool LineSpeedIsArbitrary(int fd);

}  // namespace gris
