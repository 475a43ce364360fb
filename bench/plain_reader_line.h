#pragma once

#include <termios.h>

// The line as the plain reader, the yardstick of gris's reception, sets it: raw,
// each read blocking until at least one byte is there. Every benchmark that plays
// the plain reader sets its line here, so they all measure the same reader.
inline void SetPlainReaderLine(int fd) {
  termios line{};
  if (tcgetattr(fd, &line) != 0) return;
  cfmakeraw(&line);
  line.c_cc[VMIN] = 1;
  line.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &line);
}
