#pragma once

#include <memory>

#include "display/window.h"

namespace gris {

// A window that is never shown, for a run without a display (--no-window): the
// surface draws into its image as usual, so the measures and status lines are the
// same as with a window, but nothing touches SDL or needs a display.
std::unique_ptr<Window> MakeNullWindow();

}  // namespace gris
