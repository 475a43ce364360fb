/*
 * Draws the run's window through the graphics surface: the picture with its overlays, and the
 * status lines. Opening sets the palette, viewport and background before writing the first four
 * lines. A status text is stored first, then drawn, then passed to the listener, while progress
 * texts may skip the drawing. A refresh measures the picture, draws it, lays axes, region and grid
 * over it, and ends with the results line.
 */
#include "display/display.h"

#include <string>

#include "core/port_name.h"
#include "display/overlays.h"
#include "display/picture_layout.h"
#include "display/picture_rendering.h"
#include "display/results_text.h"
#include "picture/moments.h"
#include "picture/shape_measure.h"

namespace gris {
namespace {

constexpr uint8_t kTextColour = 200;
constexpr uint8_t kEraseColour = 0;
constexpr int kColourCount = 255;
constexpr size_t kLongestText = 255;

// The grey palette: entry i is the grey (i, i, i), so a pixel's byte is its colour.
PaletteType GreyPalette() {
  PaletteType palette;
  palette.size = 256;
  // The counter is wider than a byte because a uint8_t would wrap from 255 to 0 and never end the
  // loop.
  for (int16_t i = 0; i < 256; ++i) palette.colors[i] = {i, i, i};
  return palette;
}

}  // namespace

Display::Display(GraphicsSurface& surface, Picture& picture, const Settings& settings,
                 char decimal_separator)
    : surface_(surface),
      picture_(picture),
      settings_(settings),
      decimal_separator_(decimal_separator) {}

bool Display::OpenDisplay(std::string_view help_text, int16_t port_number) {
  return OpenDisplay(help_text, PortName(port_number));
}

bool Display::OpenDisplay(std::string_view help_text, std::string_view port_label) {
  return OpenDisplayShowing(help_text, "Port serie : " + std::string(port_label));
}

bool Display::OpenDisplayShowing(std::string_view help_text, std::string_view source_text) {
  int16_t driver = 0, mode = 0;
  surface_.DetectGraph(&driver, &mode);
  surface_.InitGraph(&driver, &mode, "");
  // Leaves before any drawing or status text, so a failed opening tells the listener nothing.
  if (surface_.GraphResult() != 0) return false;

  surface_.SetAllPalette(GreyPalette());
  const int16_t max_x = surface_.GetMaxX(), max_y = surface_.GetMaxY();
  surface_.SetViewPort(0, 0, max_x, max_y, true);
  surface_.SetBkColor(0);
  surface_.ClearDevice();

  ShowStatusLine(kHelpLine, help_text);
  // The sizes shown are the highest coordinates, one less than the pixel counts: 639 for a window
  // 640 wide.
  ShowStatusLine(kSizeLine, "taille x : " + std::to_string(max_x) + " taille y :" +
                                std::to_string(max_y) + " nb coul : " +
                                std::to_string(kColourCount));
  ShowStatusLine(kPortLine, source_text);
  ShowStatusLine(kResultsLine, ResultsLine(picture_, decimal_separator_));
  return true;
}

void Display::CloseDisplay() {
  surface_.ClearDevice();
  surface_.CloseGraph();
}

void Display::ShowStatusLine(int16_t line, std::string_view text) {
  if (line < 1 || line > kLineCount) return;
  std::string& remembered = line_texts_[static_cast<size_t>(line - 1)];
  remembered = std::string(text.substr(0, kLongestText));
  DrawStatusLine(line);
  // The listener gets a view into the stored text, so it must copy whatever it keeps beyond the
  // next write to this line.
  if (listener_) listener_(line, remembered);
}

void Display::ShowProgress(int16_t line, std::string_view text) {
  if (line < 1 || line > kLineCount) return;
  std::string& remembered = line_texts_[static_cast<size_t>(line - 1)];
  remembered = std::string(text.substr(0, kLongestText));
  const auto now = progress_clock_();
  // With a drawing at 100 ms, a call at 120 ms only stores its text; one at 133 ms draws, provided
  // the window has taken the previous drawing.
  if (now - progress_time_ >= kProgressInterval && surface_.WindowTook(progress_drawn_)) {
    DrawStatusLine(line);
    progress_drawn_ = surface_.Generation();
    progress_time_ = now;
  }
  if (listener_) listener_(line, remembered);
}

void Display::DrawStatusLine(int16_t line) {
  DrawingBatch batch(surface_);
  const int16_t x = StatusLineLayout::kLeft;
  const int y = StatusLineLayout::Top(surface_.GetMaxY(), line);
  std::string& drawn = drawn_texts_[static_cast<size_t>(line - 1)];
  // Painting the old glyphs black erases them from the black background.
  surface_.SetColor(kEraseColour);
  // Erases what was last drawn, not what was last stored: if "10" was drawn and "11" skipped, "12"
  // must paint out "10".
  surface_.OutTextXY(x, static_cast<int16_t>(y), drawn);
  drawn = line_texts_[static_cast<size_t>(line - 1)];
  surface_.SetColor(kTextColour);
  surface_.OutTextXY(x, static_cast<int16_t>(y), drawn);
}

void Display::RefreshDisplay(int16_t scale) {
  // Measuring comes first because the region outline aside, the results line written below reports
  // what it finds.
  MeasureShape(picture_, rule_);
  RefreshMeasured(scale);
}

void Display::RefreshMeasured(int16_t scale) {
  DrawingBatch batch(surface_);
  surface_.SetViewPort(0, 0, surface_.GetMaxX(), surface_.GetMaxY(), true);
  DrawPicture(surface_, picture_, scale);
  DrawAxes(surface_, picture_, scale);
  if (rule_.roi) {
    DrawRegionOutline(surface_, MeasuredRegion(rule_, picture_.Width, picture_.Height), scale);
  }
  // Exclusive-or drawing needs the fresh picture beneath it and a single pass. The gris:: prefix
  // reaches the free function, which the member of the same name hides.
  if (settings_.GridOn) gris::DrawGrid(surface_, picture_, scale);
  ShowStatusLine(kResultsLine, ResultsLine(picture_, decimal_separator_));
}

void Display::ErasePicture(int16_t scale) {
  DrawingBatch batch(surface_);
  surface_.SetViewPort(0, 0, surface_.GetMaxX(), surface_.GetMaxY(), true);
  ErasePictureArea(surface_, picture_, scale);
}

void Display::RedrawStatusLines() {
  DrawingBatch batch(surface_);
  for (int16_t line = 1; line <= kLineCount; ++line) DrawStatusLine(line);
}

void Display::DrawGrid(int16_t scale) {
  DrawingBatch batch(surface_);
  gris::DrawGrid(surface_, picture_, scale);
}

void Display::CopyPictureRight() {
  DrawingBatch batch(surface_);
  gris::CopyPictureRight(surface_, picture_, settings_.Scale);
}

}  // namespace gris
