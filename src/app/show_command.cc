/*
 * Gathers the pictures, then the settings, then the window, so that a bad path or an empty list
 * ends the command before the settings are read or a window is made. One loop then serves the stop
 * request, the closed window and the keys. The viewer acts on the same picture, display and
 * settings that were set up here, and its answer to a key decides whether the loop goes on.
 */
#include "app/show_command.h"

#include <string>

#include "app/open_ended_console.h"
#include "app/picture_viewer.h"
#include "app/run_settings.h"
#include "app/terminal_keys.h"
#include "display/display.h"
#include "display/graphics_surface.h"
#include "picture/picture.h"
#include "record/shown_pictures.h"

namespace gris {
namespace {

constexpr const char* kShowHelp =
    "commandes : <Q>uit <fleches> <Espace> <Retour arriere> image <Debut> <Fin> <G>enere "
    "g<R>ille <A>ffiche <N>egatif";
// How often the wait for a key looks whether the window was closed or a stop asked.
constexpr int kLookEveryMs = 250;

}  // namespace

int RunShowCommand(const CommandLine& command_line, const InstrumentPlatform& platform) {
  ShownPictures pictures;
  std::string error;
  for (const std::string& path : command_line.show_paths) {
    if (!pictures.Add(path, &error)) return ReportRunFailure(platform.errors, error);
  }
  if (pictures.Count() == 0) {
    return ReportRunFailure(platform.errors,
                            "no picture to show: the folders given hold no PGM file");
  }

  OpenEndedConsole console(platform.run.console);
  Settings settings;
  if (!ReadRunSettings(command_line, platform.run.program_path, console, &settings, &error)) {
    return ReportRunFailure(platform.errors, error);
  }
  // Locals are destroyed in reverse order, so the viewer and the display go before the surface and
  // the picture they were built on.
  Picture picture;
  GraphicsSurface surface(platform.run.make_window());
  Display display(surface, picture, settings, platform.run.decimal_separator);
  display.SetMeasureRule(command_line.measure_rule);
  if (!display.OpenDisplayShowing(kShowHelp, "")) {
    return ReportRunFailure(platform.errors,
                            "cannot open the window: no display can be reached");
  }

  PictureViewer viewer(pictures, picture, display, settings);
  viewer.Show(0);
  for (;;) {
    if (platform.stop != nullptr && platform.stop->Requested()) break;
    if (surface.WindowClosedByUser()) break;
    if (console.KeyWaiting()) {
      if (!viewer.ActOn(ReadKeyOrSequence(console))) break;
      // Takes the next waiting key without a wait between, but still looks at the stop request and
      // the window first.
      continue;
    }
    // The time limit brings the loop back to its checks even when no key comes.
    platform.run.idle.WaitForKeyOrInput(nullptr, kLookEveryMs);
  }
  display.CloseDisplay();
  return 0;
}

}  // namespace gris
