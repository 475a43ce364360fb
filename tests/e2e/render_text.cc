// Prints how the window writes a text: eight lines of '#' (glyph pixel) and '.',
// one column per window pixel, so the end-to-end tests can find a status line's
// exact text in a screenshot.
#include <cstdio>
#include <string>

#include "display/font8x8.h"

int main(int argc, char** argv) {
  const std::string text = argc > 1 ? argv[1] : "";
  for (int row = 0; row < 8; ++row) {
    std::string line;
    for (unsigned char c : text) {
      const auto bits = gris::GlyphFor(c)[static_cast<size_t>(row)];
      for (int column = 0; column < 8; ++column) line += (bits & (0x80 >> column)) ? '#' : '.';
    }
    std::puts(line.c_str());
  }
  return 0;
}
