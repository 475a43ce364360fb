#pragma once

#include <string>

#include "link/reception.h"
#include "picture/beam_measures.h"
#include "picture/picture.h"
#include "serve/live_json.h"

namespace gris {

// The texts the live view shows of the reception just ended, made as the window
// makes its own, so that the page writes none of gris's figures itself, with the
// user's decimal separator.
struct LiveTexts {
  // The results line and each of its figures as status line 4 writes them, the
  // shape's long-axis figures and the beam's (which the window does not show)
  // written alike, and the reception's message (as status line 5 gives it). In
  // order: "results", "gx", "gy", "surf", "i1", "i2", "angle_deg", "long_axis_deg",
  // "major", "minor", "eccentricity", "threshold", "beam_x", "beam_y", "beam_major",
  // "beam_minor", "beam_angle_deg", "beam_background", "beam_iterations",
  // "beam_x_um", "beam_y_um", "beam_major_um", "beam_minor_um", "message".
  NamedTexts full;
  // The same figures, "gx" to "beam_minor_um", for reading at a glance (ReadingReal).
  NamedTexts reading;
};

// "" (null) for what the reception does not have: a failed one has no results, a
// frame without a shape no long axis, without a beam no beam figures, without a
// pixel size no micrometres. `picture` holds the reception's frame and its results.
LiveTexts LiveTextsOf(const Picture& picture, const ReceptionResult& result,
                      const std::optional<BeamMeasures>& beam, char decimal_separator);

}  // namespace gris
