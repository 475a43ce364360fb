#pragma once

#include <cstddef>
#include <string>

#include "core/settings.h"
#include "display/display.h"
#include "picture/picture.h"
#include "record/shown_pictures.h"

namespace gris {

// What `gris show` does with its keys: steps through the pictures in the window, one
// shown at a time (read when shown), and acts on the picture as the run does.
class PictureViewer {
 public:
  PictureViewer(ShownPictures& pictures, Picture& picture, Display& display, Settings& settings)
      : pictures_(pictures), picture_(picture), display_(display), settings_(settings) {}

  // Reads picture `rank` (0 to Count() - 1) and shows it in place of the one shown:
  // the picture area of the one before painted black, the new one drawn and
  // measured as RefreshDisplay does, line 3 its folder ("dossier : runs/x"), line
  // 5 "000042.pgm 42 / 300" with the recorded time when known, and every status
  // line drawn again over a picture taller than the window. A file that cannot be
  // read leaves the area black, line 4 blank, and line 5 ends
  // " : illisible (<reason>)".
  void Show(size_t rank);
  // Acts on one key (a character, or a code of core/keys.h): the right arrow and
  // Space show the next picture, the left arrow and Backspace (8 or 127) the one
  // before, staying at the ends; Home and End the first and the last; G, N, A, R and
  // S act as in the run; Q (either case) and the end of the input give false, the
  // end of the show. Every other key does nothing.
  bool ActOn(int key);

 private:
  // Line 5 for picture `rank`: "000042.pgm 42 / 300", its recorded time after it
  // when known, and why it could not be read when it could not.
  std::string Message(size_t rank, const std::string& unreadable);

  ShownPictures& pictures_;
  Picture& picture_;
  Display& display_;
  Settings& settings_;
  size_t rank_ = 0;
};

}  // namespace gris
