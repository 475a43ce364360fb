#pragma once

#include <string>

#include "frame.h"

namespace gris::device {

// Reads a picture file (PGM, PPM, PNG, JPEG, BMP, GIF, TGA...) as grey levels. A
// picture wider or taller than 255 pixels is scaled down, keeping its proportions,
// each new pixel the mean of the pixels it covers. False, with a reason in *error,
// when the file cannot be read or decoded, or is a binary PGM or PPM shorter than
// its header says.
bool LoadPictureFileScaledToFit(const std::string& path, Frame* frame, std::string* error);

// Scales a grey picture of width x height down to fit 255 x 255 (unchanged when it
// fits already).
Frame FitPicture(const unsigned char* grey, int width, int height);

}  // namespace gris::device
