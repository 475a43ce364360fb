#pragma once

#include <memory>

#include "display/window.h"

namespace gris {

// The real window, shown with SDL on the machine's display. A presenter thread of
// its own talks to SDL from DetectSize until Close: it opens the window, pumps its
// events (keys and mouse are ignored), and repaints it from the image when told of
// a change (at most about 60 times a second) or when uncovered. A window closed by
// the user disappears; the image goes on taking the drawing. Only one real window
// can be open in a process at a time.
std::unique_ptr<Window> MakeSdlWindow();

}  // namespace gris
