#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "picture/beam_measures.h"
#include "picture/measure_rule.h"
#include "picture/picture.h"

namespace gris {

// The measure columns shared by measures.csv and `gris measure`.
inline constexpr const char* kMeasureColumns =
    "gx,gy,surf,i1,i2,angle_rad,angle_deg,major,minor,long_axis_deg,eccentricity,"
    "threshold,beam_x,beam_y,beam_major,beam_minor,beam_angle_deg,beam_background,"
    "beam_iterations,beam_x_um,beam_y_um,beam_major_um,beam_minor_um";


// The measure columns of a measured picture, in CSV number forms: its centroid,
// area, principal moments, and angle in radians and in the degrees of the results
// line; then its axes as image tools give them (picture/shape_axes.h), empty when
// no pixel counted; then `threshold`, the level the shape was made with, and the
// beam measures, empty where there is no beam (the micrometre ones without a pixel
// size).
std::string MeasureFields(const Picture& picture, uint8_t threshold,
                          const std::optional<BeamMeasures>& beam);

// As many empty fields as there are measure columns: a failed reception's row.
std::string EmptyMeasureFields();

// The measure columns of a picture measured by `rule`: MeasureFields, or empty
// fields when the rule's region lies outside the picture.
std::string MeasureFieldsByRule(const Picture& picture, const MeasureRule& rule,
                                uint8_t threshold, const std::optional<BeamMeasures>& beam);

}  // namespace gris
