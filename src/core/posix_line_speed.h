#pragma once

#include <cstdint>

namespace gris {

// The speed of a terminal's line through the kernel's termios2 interface, which
// takes and tells any speed in bits per second, standard or not. Shared by the
// program, the device simulator and the tests.
//
// Kept apart from every file that includes <termios.h>: the kernel's
// <asm/termbits.h>, which this needs, defines the same names differently.

// Sets both directions of the open terminal `fd` to baud_rate, as a number of its
// own (BOTHER). True with the speed the driver actually took in *taken (when not
// null); false with errno set when the driver refuses.
bool SetLineSpeed(int fd, int32_t baud_rate, int32_t* taken);

// What a line's speed is set to.
struct LineSpeed {
  int32_t output_baud_rate = 0;
  bool arbitrary = false;  // given as a number of its own, not a standard B<n> code
};

// Reads the line's speed; false with errno set when it cannot be read.
bool ReadLineSpeed(int fd, LineSpeed* speed);

}  // namespace gris
