#pragma once

#include <string>
#include <string_view>

#include "picture/measure_rule.h"

namespace gris {

// The values of --threshold, --roi and --pixel-size, read into `rule`. Each gives
// false, with `rule` untouched and the reason in *error ("--roi: expected ...,
// got '...'"), for a value it cannot take.

// "otsu", or a level from 0 to 254 (255 would leave no pixel above it).
bool ParseThresholdOption(std::string_view text, MeasureRule* rule, std::string* error);
// "X,Y,W,H": whole numbers, X and Y 0 to 254, W and H 1 to 255, so that some of it
// lies in a 255 x 255 picture.
bool ParseRoiOption(std::string_view text, MeasureRule* rule, std::string* error);
// "UM" or "UMxUM": micrometres a pixel along x (and y), positive decimal numbers.
bool ParsePixelSizeOption(std::string_view text, MeasureRule* rule, std::string* error);

}  // namespace gris
