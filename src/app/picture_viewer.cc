/*
 * Steps through recorded pictures, one loaded at a time. ActOn turns a key into a rank and calls
 * Show, which reads that file into the shared picture_ and redraws; keys that do not step go to
 * ActOnPictureKey, which works on the same picture_ and settings_.
 */
#include "app/picture_viewer.h"

#include <utility>

#include "app/command_loop.h"
#include "core/keys.h"
#include "picture/picture_file.h"

namespace gris {
namespace {

constexpr int kBackspace = 8, kDelete = 127;

}  // namespace

void PictureViewer::Show(size_t rank) {
  // Set even if the read fails, so the arrows can step past an unreadable file.
  rank_ = rank;
  // Read before drawing starts, as the window cannot take the drawing meanwhile.
  Picture read;
  std::string reason;
  const bool readable = LoadPictureFileUnscaled(pictures_.Path(rank), &read, &reason);
  DrawingBatch batch(display_.Surface());
  display_.ErasePicture(settings_.Scale);
  // Cleared in both cases, so that after a failed read no pixels of the previous picture remain
  // for later keys to act on.
  picture_.Clear();
  if (readable) {
    picture_.Width = read.Width;
    picture_.Height = read.Height;
    picture_.PixelCount = read.PixelCount;
    picture_.Pixels = std::move(read.Pixels);
    display_.RefreshDisplay(settings_.Scale);
  } else {
    display_.ShowStatusLine(Display::kResultsLine, "");
  }
  display_.ShowStatusLine(Display::kPortLine, "dossier : " + pictures_.Folder(rank));
  display_.ShowStatusLine(Display::kMessageLine, Message(rank, readable ? "" : reason));
  display_.RedrawStatusLines();
}

std::string PictureViewer::Message(size_t rank, const std::string& unreadable) {
  // Ranks count from 0 but are shown from 1: rank 41 of 300 reads "42 / 300".
  std::string text = pictures_.Name(rank) + ' ' + std::to_string(rank + 1) + " / " +
                     std::to_string(pictures_.Count());
  const std::string time = pictures_.Time(rank);
  if (!time.empty()) text += ' ' + time;
  if (!unreadable.empty()) text += " : illisible (" + unreadable + ')';
  return text;
}

bool PictureViewer::ActOn(int key) {
  // Needs at least one picture, since the count is unsigned.
  const size_t last = pictures_.Count() - 1;
  switch (key) {
    case Console::kEndOfInput:
    case 'q':
    case 'Q':
      return false;
    case kKeyRight:
    case ' ':
      if (rank_ < last) Show(rank_ + 1);
      return true;
    case kKeyLeft:
    case kBackspace:
    case kDelete:
      if (rank_ > 0) Show(rank_ - 1);
      return true;
    case kKeyHome:
      Show(0);
      return true;
    case kKeyEnd:
      Show(last);
      return true;
    default:
      ActOnPictureKey(key, picture_, display_, settings_);
      return true;
  }
}

}  // namespace gris
