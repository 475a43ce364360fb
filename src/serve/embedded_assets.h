#pragma once

#include <span>
#include <string_view>

namespace gris {

// A file of the page, built into the program (CMake generates its definition from
// web/ and the charting library's files).
struct EmbeddedAsset {
  std::string_view path;  // the route: "/", "/gris.js"...
  std::string_view content_type;
  std::string_view bytes;
};

std::span<const EmbeddedAsset> EmbeddedAssets();

}  // namespace gris
