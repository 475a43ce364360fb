#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "core/settings.h"
#include "display/graphics_surface.h"
#include "picture/measure_rule.h"
#include "picture/picture.h"

namespace gris {

// The graphics window for the whole run: the picture in its frame with its axes
// and grid, and the five status lines near the bottom. Draws through the surface
// only; the surface keeps the window itself alive.
class Display {
 public:
  // The status lines, numbered from the top. The sixth, below the five of the
  // program, carries the link readout that the command line can ask for.
  static constexpr int16_t kHelpLine = 1, kSizeLine = 2, kPortLine = 3, kResultsLine = 4,
                           kMessageLine = 5, kLinkLine = 6;
  static constexpr int16_t kLineCount = 6;

  // Told of every status line written, with its line number and new text.
  using LineListener = std::function<void(int16_t line, std::string_view text)>;

  // `picture` and `settings` are the run's own; the display reads GridOn and Scale
  // from `settings` each time it needs them.
  Display(GraphicsSurface& surface, Picture& picture, const Settings& settings,
          char decimal_separator);

  // Opens the window with the grey palette and writes status lines 1 to 4. False,
  // with nothing done and nothing written, when the surface cannot open.
  bool OpenDisplay(std::string_view help_text, int16_t port_number);
  // The same, with status line 3 naming the port by `port_label` ("COM3", or a
  // device path) after "Port serie : ".
  bool OpenDisplay(std::string_view help_text, std::string_view port_label);
  // The same, with `source_text` on status line 3 in place of the port: what the
  // pictures shown come from.
  bool OpenDisplayShowing(std::string_view help_text, std::string_view source_text);
  // Clears and closes the window.
  void CloseDisplay();
  // Replaces the whole text of one status line (1 to 6); text cut to 255 characters.
  // A line number outside 1 to 6 names no line and is ignored.
  void ShowStatusLine(int16_t line, std::string_view text);
  // The same for a text that is soon replaced, as a count in progress: listeners and
  // StatusLineText have it at once, but it is drawn only once the window has taken
  // the last one drawn this way, and at most kProgressInterval apart: a count that
  // changes faster cannot be read, and each drawing costs the window a repaint. The
  // next ShowStatusLine of the line draws over it.
  void ShowProgress(int16_t line, std::string_view text);
  static constexpr std::chrono::milliseconds kProgressInterval{33};
  // The clock ShowProgress paces by (the steady clock unless a test sets another).
  using TimeSource = std::function<std::chrono::steady_clock::time_point()>;
  void SetProgressClock(TimeSource now) { progress_clock_ = std::move(now); }
  // Draws the picture in its frame, measures it, draws its axes and, when GridOn,
  // the grid, and writes the results on status line 4.
  //
  // About the scale, here and in DrawGrid and CopyPictureRight: a scale below 1 (the
  // settings file allows 0 and negative values) draws as 1, so the picture is still
  // shown. Window coordinates are computed in wide integers, so a scale large enough
  // to carry them past the 16-bit range draws, without wrapping, the part of the
  // enlarged picture and its overlays that falls in the window.
  void RefreshDisplay(int16_t scale);
  // The same, for a picture whose results are already in place (measured as it
  // arrived): draws it, its axes and its results line without measuring again.
  void RefreshMeasured(int16_t scale);
  // Paints black what the picture drawn at `scale` put around its place, before
  // another takes it (see ErasePictureArea); the status lines are drawn later.
  void ErasePicture(int16_t scale);
  // Draws every status line again, over whatever was drawn where they lie (a
  // picture taller than the window).
  void RedrawStatusLines();
  // Draws the grid over the picture in exclusive-or mode: a second call removes it.
  void DrawGrid(int16_t scale);
  // Copies the picture area of the window, frame and overlays included, to its right,
  // for the Scale of the settings.
  void CopyPictureRight();

  // How pictures are measured and the ROI drawn (none: the pixels above 127 of the
  // whole picture, the run with no argument).
  void SetMeasureRule(const MeasureRule& rule) { rule_ = rule; }
  const MeasureRule& Rule() const { return rule_; }

  GraphicsSurface& Surface() { return surface_; }
  // Someone to tell of every status line written from now on (none by default).
  void SetLineListener(LineListener listener) { listener_ = std::move(listener); }
  // The text that status line `line` (1 to 6) shows now; empty for other numbers.
  std::string_view StatusLineText(int16_t line) const {
    if (line < 1 || line > kLineCount) return {};
    return line_texts_[static_cast<size_t>(line - 1)];
  }

 private:
  GraphicsSurface& surface_;
  Picture& picture_;
  const Settings& settings_;
  char decimal_separator_;
  MeasureRule rule_;
  // Draws the text of `line` in place of the one drawn there last.
  void DrawStatusLine(int16_t line);

  std::array<std::string, kLineCount> line_texts_;
  std::array<std::string, kLineCount> drawn_texts_;
  uint64_t progress_drawn_ = 0;  // the surface's generation after the last progress
  std::chrono::steady_clock::time_point progress_time_{};  // and when it was drawn
  TimeSource progress_clock_ = [] { return std::chrono::steady_clock::now(); };
  LineListener listener_;
};

}  // namespace gris
