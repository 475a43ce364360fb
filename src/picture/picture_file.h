#pragma once

#include <string>

#include "picture/picture.h"

namespace gris {

// Reads a picture file (PGM, PNG, JPEG, BMP, GIF, TGA and the others the device
// simulator reads, through the same image library) as grey levels, colour made
// grey, one byte a pixel. The picture is never scaled: one wider or taller than
// 255 pixels is refused, and so is a binary PGM or PPM shorter than its header
// says (the decoder would leave the missing pixels unset). On success *picture
// holds the file's size and grey levels (its result fields are left as they were);
// on failure it is left untouched and *error holds a short reason ("No such file
// or directory", "larger than 255 x 255 (300 x 200)", "not a picture gris can read
// (unknown image type)"...).
bool LoadPictureFileUnscaled(const std::string& path, Picture* picture, std::string* error);

}  // namespace gris
