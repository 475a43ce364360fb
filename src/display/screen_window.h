#pragma once

#include <memory>

#include "display/window.h"
#include "display/window_keys.h"

namespace gris {

// The real window on the machine's screen, of the platform the program is built for
// (sdl_window.cc on Linux, win32_window.cc on Windows, chosen in
// src/display/CMakeLists.txt). A presenter thread of its own opens the window,
// pumps its events (the mouse is ignored), puts the keys typed in it into `keys`
// when given, and repaints it from the image when told of a change (at most about
// 60 times a second) or when uncovered. A window closed by the user disappears; the
// image goes on taking the drawing. Only one real window can be open in a process
// at a time. `keys` outlives the window.
std::unique_ptr<Window> MakeScreenWindow(WindowKeys* keys = nullptr);

}  // namespace gris
