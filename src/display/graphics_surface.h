#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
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
// Results of GraphResult.
inline constexpr int16_t grOk = 0;
inline constexpr int16_t grNoInitGraph = -1;   // drawing asked before InitGraph
inline constexpr int16_t grNotDetected = -2;   // no display can be reached or opened
inline constexpr int16_t grError = -11;        // an argument out of range; ignored
// Drivers of DetectGraph and InitGraph: Detect asks InitGraph to detect by itself;
// WindowDriver is the one driver there is, a window of 256 indexed colours, in its
// one mode WindowMode.
inline constexpr int16_t Detect = 0;
inline constexpr int16_t WindowDriver = 1;
inline constexpr int16_t WindowMode = 0;
// The title of the window.
inline constexpr std::string_view kWindowTitle = "Graph window application";

// A palette as SetAllPalette takes it: the entry count, then red, green, blue
// (0 to 255) for each entry.
struct PaletteType {
  int32_t size = 256;
  struct Entry {
    int16_t red = 0, green = 0, blue = 0;
  } colors[256];
};

// One window with 256 indexed colours. Every operation draws on the surface's own
// image (one byte a pixel) in plain C++; the Window shows that image on the screen.
// Coordinates are 16-bit signed window pixels from the viewport's top left, y down.
//
// Drawing happens on the caller's thread, straight into the image, each operation
// under the image's lock; the window only reads it (see IndexedImage). Before
// InitGraph and after CloseGraph the image is empty and drawing has no effect.
class GraphicsSurface {
 public:
  explicit GraphicsSurface(std::unique_ptr<Window> window);
  ~GraphicsSurface();
  GraphicsSurface(const GraphicsSurface&) = delete;
  GraphicsSurface& operator=(const GraphicsSurface&) = delete;

  // Sets driver and mode for the largest window the display allows (WindowDriver,
  // WindowMode), or driver to grNotDetected when no display can be reached.
  void DetectGraph(int16_t* driver, int16_t* mode);
  // Opens the window of the detected size (Detect as driver: detects first), black,
  // with the whole window as viewport, clipping on, background 0, colour 255,
  // CopyPut and solid lines one pixel wide. The path is not used.
  void InitGraph(int16_t* driver, int16_t* mode, std::string_view path);
  // grOk when InitGraph worked and nothing was refused since; otherwise the code of
  // the last failure. Reading it does not reset it.
  int16_t GraphResult() const;
  // The largest x and y of the window; -1 while none is open.
  int16_t GetMaxX() const;
  int16_t GetMaxY() const;
  // Loads the first palette.size entries (1 to 256, each component 0 to 255); a
  // palette out of range is refused whole with grError.
  void SetAllPalette(const PaletteType& palette);
  // Later coordinates count from (x1, y1); with clip, drawing stops at the
  // viewport's edges as well as the window's. A viewport outside the window is
  // refused with grError.
  void SetViewPort(int16_t x1, int16_t y1, int16_t x2, int16_t y2, bool clip);
  void SetBkColor(uint8_t color);
  // Fills the whole window with the background colour.
  void ClearDevice();
  // The colour of Line, Rectangle and OutTextXY.
  void SetColor(uint8_t color);
  // SolidLn with NormWidth or ThickWidth; any other style or width is refused with
  // grError. The pattern is not used.
  void SetLineStyle(int16_t style, uint16_t pattern, int16_t thickness);
  // CopyPut or XORPut, for Line and Rectangle; others are refused with grError.
  void SetWriteMode(int16_t mode);
  // Both ends and each pixel between once; a thick line is 3 pixels across its
  // main direction (x when |dx| >= |dy|), each pixel once.
  void Line(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
  // The four sides, each pixel once, corners included. A thick rectangle is the
  // outline 3 pixels wide, centred on the sides, with full corners.
  void Rectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
  // Always copies, whatever the write mode.
  void PutPixel(int16_t x, int16_t y, uint8_t color);
  // The same as PutPixel(x + i, y, colors[i]) for each i, in one operation: for
  // whole rows of a picture, a hundred times faster than pixel by pixel.
  void PutPixelRow(int16_t x, int16_t y, std::span<const uint8_t> colors);
  // The index last drawn at (x, y); 0 outside the window.
  uint8_t GetPixel(int16_t x, int16_t y) const;
  // The same as colors[i] = GetPixel(x + i, y) for each i, in one operation.
  void GetPixelRow(int16_t x, int16_t y, std::span<uint8_t> colors) const;
  // Paints the glyph pixels of up to 255 characters, 8 x 8 each, (x, y) the top
  // left of the first, in the drawing colour; always copies.
  void OutTextXY(int16_t x, int16_t y, std::string_view text);
  // Waits until the window shows everything drawn so far, at most `timeout_ms`; at
  // once when no window is open. For what must be seen even on a loaded machine,
  // where the window's thread may otherwise paint only the state that follows. Not
  // inside a DrawingBatch, whose drawing the window is told of only when it ends.
  void WaitUntilShown(int timeout_ms);
  // True once the user has closed the open window; the drawing goes on meanwhile.
  bool WindowClosedByUser() { return open_ && window_->ClosedByUser(); }
  // Closes the window; the image is released.
  void CloseGraph();

  // Counts the drawing batches that changed the image so far. Neither this nor
  // WindowTook may be asked inside a DrawingBatch, which holds the image's lock.
  uint64_t Generation() const { return image_.Generation(); }
  // Whether the window has taken the image as it was at `generation`, or later, to
  // show it; never when no window shows the image.
  bool WindowTook(uint64_t generation) const { return image_.Copied() >= generation; }

  // The image drawn so far, with its palette, for tests and for the window.
  const IndexedImage& Image() const { return image_; }

  // The drawing operations between the two are told to the window together, at
  // EndBatch: see DrawingBatch, which pairs them. The window is told only when it
  // has looked at the image since it was last told.
  void BeginBatch() { image_.BeginBatch(); }
  void EndBatch() {
    if (!image_.EndBatch()) return;
    if (wakes_held_) {
      wake_held_ = true;
    } else {
      window_->ImageChanged();
    }
  }
  // Between the two the window is not woken by drawing, which it takes all the same
  // if it looks; ReleaseWindowWakes wakes it if it was to be woken. For a drawing
  // followed at once by work that must not share the processor with the window's
  // thread. See WindowWakesHeld, which pairs them.
  void HoldWindowWakes() { wakes_held_ = true; }
  void ReleaseWindowWakes() {
    wakes_held_ = false;
    if (wake_held_) {
      wake_held_ = false;
      window_->ImageChanged();
    }
  }

 private:
  // A clip rectangle in window pixels, edges included; empty when left > right.
  struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;
  };

  // Inside a batch, once after each operation that drew, with a box that holds every
  // pixel it may have changed: the part inside the clip box is recorded as damaged,
  // for the window to repaint. Nothing is recorded when that part is empty, and a
  // batch that recorded nothing does not tell the window.
  void MarkChanged(Box area) {
    area.left = std::max(area.left, clip_.left);
    area.top = std::max(area.top, clip_.top);
    area.right = std::min(area.right, clip_.right);
    area.bottom = std::min(area.bottom, clip_.bottom);
    if (area.left > area.right || area.top > area.bottom) return;
    image_.MarkChanged(area.left, area.top, area.right, area.bottom);
  }
  // After an operation that may have changed any pixel of the window, whatever the
  // viewport: the whole window is recorded as damaged.
  void MarkAllChanged() { image_.MarkChanged(0, 0, image_.Width() - 1, image_.Height() - 1); }
  void UpdateClip();
  // Writes one pixel in window coordinates with the current write mode, if inside
  // the clip box.
  void PlotClipped(int x, int y) {
    if (x < clip_.left || x > clip_.right || y < clip_.top || y > clip_.bottom) return;
    if (xor_mode_) {
      image_.Xor(x, y, color_);
    } else {
      image_.Store(x, y, color_);
    }
  }
  // Applies the write mode to the part of row y from x1 to x2 inside the clip box.
  void SpanClipped(int x1, int x2, int y);
  // A line in (main, minor) coordinates, with half_width pixels more on either
  // side across the main direction; kXMajor tells which window axis is the main one.
  template <bool kXMajor>
  void DrawLine(int m1, int n1, int m2, int n2, int half_width);
  // Every pixel of [left, right] x [top, bottom] that lies within `border` pixels of
  // its edge, each once.
  void DrawBorder(Box outer, int border);

  // The image outlives the window, whose presenter may be reading it until Close.
  IndexedImage image_;
  std::unique_ptr<Window> window_;
  bool open_ = false;
  int16_t result_ = grOk;
  int detected_width_ = 0, detected_height_ = 0;
  bool detected_ = false;
  Box viewport_;     // in window pixels
  bool clip_to_viewport_ = true;
  Box clip_;         // where drawing may land: the window, and the viewport if clipping
  uint8_t color_ = 255;
  uint8_t background_ = 0;
  bool xor_mode_ = false;
  bool thick_ = false;
  bool wakes_held_ = false;
  bool wake_held_ = false;
};

// For the life of the object, the surface's drawing operations are told to the
// window together when it ends, instead of one by one, and the window cannot show
// any of them before: for drawings made of many operations (a picture a row at a
// time, a line of text). Every operation is a batch of its own; batches nest.
class DrawingBatch {
 public:
  explicit DrawingBatch(GraphicsSurface& surface) : surface_(surface) { surface_.BeginBatch(); }
  ~DrawingBatch() { surface_.EndBatch(); }
  DrawingBatch(const DrawingBatch&) = delete;
  DrawingBatch& operator=(const DrawingBatch&) = delete;

 private:
  GraphicsSurface& surface_;
};

// For the life of the object, drawing does not wake the window: it is woken, if it
// should be, when the object ends.
class WindowWakesHeld {
 public:
  explicit WindowWakesHeld(GraphicsSurface& surface) : surface_(surface) {
    surface_.HoldWindowWakes();
  }
  ~WindowWakesHeld() { surface_.ReleaseWindowWakes(); }
  WindowWakesHeld(const WindowWakesHeld&) = delete;
  WindowWakesHeld& operator=(const WindowWakesHeld&) = delete;

 private:
  GraphicsSurface& surface_;
};

// Kept inline for callers that plot pixel by pixel: one bounds test, the lock
// (nothing more inside a batch) and the store.
inline void GraphicsSurface::PutPixel(int16_t x, int16_t y, uint8_t color) {
  const int wx = x + viewport_.left;
  const int wy = y + viewport_.top;
  if (wx < clip_.left || wx > clip_.right || wy < clip_.top || wy > clip_.bottom) return;
  DrawingBatch batch(*this);
  image_.Store(wx, wy, color);
  image_.MarkChanged(wx, wy, wx, wy);
}

inline uint8_t GraphicsSurface::GetPixel(int16_t x, int16_t y) const {
  const int wx = x + viewport_.left;
  const int wy = y + viewport_.top;
  if (wx < 0 || wx >= image_.Width() || wy < 0 || wy >= image_.Height()) return 0;
  return image_.At(wx, wy);
}

}  // namespace gris
