/*
 * Compares the image's generation with the last one painted, and lets the pacing turn any
 * difference into a step.
 */
#include "display/shown_image.h"

namespace gris {

std::optional<RepaintPacing::Step> ShownImage::NextStep(bool shows, RepaintPacing::Time now) {
  using Action = RepaintPacing::Action;
  if (!shows) return RepaintPacing::Step{Action::kIdle, now};
  if (image.Generation() != shown) pacing.Changed();
  const RepaintPacing::Step step = pacing.Next(now);
  // Short-circuit keeps BeginLook for idle steps: a timed wait ends by itself.
  if (step.action == Action::kIdle && image.BeginLook() != shown) {
    pacing.Changed();
    return std::nullopt;
  }
  return step;
}

}  // namespace gris
