#pragma once

#include <string>

#include "picture/picture.h"

namespace gris {

// The measure columns shared by measures.csv and `gris measure`.
inline constexpr const char* kMeasureColumns =
    "gx,gy,surf,i1,i2,angle_rad,angle_deg,major,minor,long_axis_deg,eccentricity";

// The measure columns of a measured picture, in CSV number forms: its centroid,
// area, principal moments, and angle in radians and in the degrees of the results
// line; then its axes as image tools give them (picture/shape_axes.h), empty when
// no pixel counted. The picture's result fields must hold its analysis.
std::string MeasureFields(const Picture& picture);

// As many empty fields as there are measure columns: a failed reception's row.
std::string EmptyMeasureFields();

}  // namespace gris
