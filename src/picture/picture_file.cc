#include "picture/picture_file.h"

#include <cstring>

#include "picture/grey_picture_file.h"

namespace gris {

bool LoadPictureFileUnscaled(const std::string& path, Picture* picture, std::string* error) {
  // The limit on the file is far above any picture of 255 x 255 in any format the
  // decoder knows.
  constexpr PictureFileRules kRules{.reader = "gris", .max_side = 255, .max_file_bytes = 64u << 20};
  GreyPixels grey;
  if (!ReadGreyPictureFile(path, kRules, &grey, error)) return false;
  picture->Resize(static_cast<uint8_t>(grey.width), static_cast<uint8_t>(grey.height));
  std::memcpy(picture->Pixels.get(), grey.levels.data(), grey.levels.size());
  return true;
}

}  // namespace gris
