#pragma once

#include <array>
#include <cstdint>

namespace gris {

// One character of the 8 x 8 text font: eight rows from the top, the leftmost
// pixel of a row in its highest bit.
using Glyph = std::array<uint8_t, 8>;

// The glyph of a character code. The printable ASCII characters 32 to 126 have
// their own; every other code shows a hollow box, so that it is seen, not lost.
const Glyph& GlyphFor(unsigned char code);

}  // namespace gris
