#pragma once

#include <memory>

#include "display/window.h"

namespace gris {

// A window that is never shown and never looks at the image, width x height pixels:
// for a run without a display (--no-window), where the surface draws into its image
// as usual, so the measures and status lines are the same as with a window, but
// nothing touches SDL or needs a display; and for benchmarks and fuzzing, which
// measure or try the drawing alone.
std::unique_ptr<Window> MakeNullWindow(int width, int height);

}  // namespace gris
