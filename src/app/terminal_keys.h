#pragma once

#include "core/console.h"

namespace gris {

// Reads one key press from `console` for a key table that knows the arrows, Home
// and End: a character as ReadKey gives it, or the code of core/keys.h for the
// escape sequence that a terminal sends for one of those keys (ESC [ C, ESC O D,
// ESC [ 1 ~, ESC [ 4 ~...). A terminal sends a sequence in one piece, so only what
// is waiting already is read with it: Escape alone gives 27, and the sequence of
// any other key (a function key) gives 0, a key that does nothing. The end of the
// input within a sequence gives what ReadKey gave for it.
int ReadKeyOrSequence(Console& console);

}  // namespace gris
