#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "display/damage_record.h"
#include "display/indexed_image.h"
#include "display/repaint_pacing.h"

namespace gris {

// What a window's presenter keeps of the image while the window is open, and its
// choice at each turn of its loop: the same on every platform, whose window reads
// its events, paints and sleeps around it.
struct ShownImage {
  explicit ShownImage(IndexedImage& shown_image)
      : image(shown_image), shown(shown_image.Generation() - 1) {}

  // What to do at `now` for a window that `shows` (one closed by the user sleeps
  // idle): paint, or sleep as the step says. Before a sleep with no deadline it
  // clears the image's wake-up flag, so that the next drawing wakes the presenter;
  // nothing when something was drawn just before, its wake-up perhaps spent: the
  // turn is then taken again.
  std::optional<RepaintPacing::Step> NextStep(bool shows, RepaintPacing::Time now);

  IndexedImage& image;
  RepaintPacing pacing;
  // The image's generation when it was last painted; none yet.
  uint64_t shown;
  // The areas of one paint, kept from one paint to the next for their memory.
  std::vector<DamageRecord::Rect> rects;
};

}  // namespace gris
