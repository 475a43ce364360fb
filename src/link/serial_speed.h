#pragma once

#include <cstdint>

namespace gris {

// Sets a terminal's input and output speed to any value in bits per second, as
// the driver allows, through the kernel's termios2 interface (BOTHER). Returns 0
// and the speed the driver actually took in *actual, or an errno value.
//
// Kept apart from every file that includes <termios.h>: the kernel's
// <asm/termbits.h>, which this needs, defines the same names differently.
int SetArbitrarySpeed(int fd, int32_t baud_rate, int32_t* actual);

// True when a speed the driver rounded to `actual` is within the 2% of `wanted`
// that a UART receiver tolerates; further off, the far end would read garbage.
bool SpeedWithinTolerance(int32_t wanted, int32_t actual);

}  // namespace gris
