#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "display/display.h"
#include "serve/live_json.h"

namespace gris {

// The texts the live view shows of the reception just ended, so that the page
// writes none of gris's figures itself: the results line and the message as the
// window shows them now (status lines 4 and 5, with the user's decimal separator),
// each figure of the results line, and the long-axis figures of the row, which the
// window does not show, to the digits the page gives them. In order: "results",
// "gx", "gy", "surf", "i1", "i2", "angle_deg", "long_axis_deg", "major", "minor",
// "eccentricity", "message"; "" (null) for what the reception does not have: a
// failed one has no results, a frame without a shape no long axis. `columns` and
// `fields` are the reception's measures.csv row.
NamedTexts LiveTexts(const Display& display, bool whole, const std::vector<std::string>& columns,
                     const std::vector<std::string>& fields, char decimal_separator);

// The figures of a results line ("Gx :9.5; Gy :11.5; Surf :40; I1 :330; I2 :50;
// angle : -90.0000760198121 degre"), in its order, as written there; empty when the
// line is not one.
std::vector<std::string> ResultsFigures(std::string_view line);

}  // namespace gris
