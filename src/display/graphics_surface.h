#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "display/window.h"

namespace gris {

// Write modes of SetWriteMode.
inline constexpr int16_t CopyPut = 0;
inline constexpr int16_t XORPut = 1;
// Line styles and thicknesses of SetLineStyle.
inline constexpr int16_t SolidLn = 0;
inline constexpr int16_t NormWidth = 1;
inline constexpr int16_t ThickWidth = 3;

// A palette as SetAllPalette takes it: the entry count, then red, green, blue
// (0 to 255) for each entry.
struct PaletteType {
  int32_t Size = 256;
  struct Entry {
    int16_t Red = 0, Green = 0, Blue = 0;
  } Colors[256];
};

// One window with 256 indexed colours. Every operation draws on the surface's own
// image (one byte a pixel) in plain C++; the Window shows that image on the screen.
// Coordinates are 16-bit signed window pixels from the viewport's top left, y down.
class GraphicsSurface {
 public:
  explicit GraphicsSurface(std::unique_ptr<Window> window);
  ~GraphicsSurface();
  GraphicsSurface(const GraphicsSurface&) = delete;
  GraphicsSurface& operator=(const GraphicsSurface&) = delete;

  void DetectGraph(int16_t* driver, int16_t* mode);
  void InitGraph(int16_t* driver, int16_t* mode, std::string_view path);
  int16_t GraphResult() const;
  int16_t GetMaxX() const;
  int16_t GetMaxY() const;
  void SetAllPalette(const PaletteType& palette);
  void SetViewPort(int16_t x1, int16_t y1, int16_t x2, int16_t y2, bool clip);
  void SetBkColor(uint8_t color);
  void ClearDevice();
  void SetColor(uint8_t color);
  void SetLineStyle(int16_t style, uint16_t pattern, int16_t thickness);
  void SetWriteMode(int16_t mode);
  void Line(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
  void Rectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
  void PutPixel(int16_t x, int16_t y, uint8_t color);
  uint8_t GetPixel(int16_t x, int16_t y) const;
  void OutTextXY(int16_t x, int16_t y, std::string_view text);
  void CloseGraph();
};

}  // namespace gris
