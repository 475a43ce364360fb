#pragma once

#include <memory>

#include "display/window.h"

namespace gris {

// The real window on the machine's screen, of the platform the program is built for
// (sdl_window.cc on Linux, win32_window.cc on Windows, chosen in
// src/display/CMakeLists.txt). A presenter thread of its own opens the window,
// pumps its events (keys and mouse are ignored), and repaints it from the image
// when told of a change (at most about 60 times a second) or when uncovered. A
// window closed by the user disappears; the image goes on taking the drawing. Only
// one real window can be open in a process at a time.
std::unique_ptr<Window> MakeScreenWindow();

}  // namespace gris
