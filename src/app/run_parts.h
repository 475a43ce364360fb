#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/idle_waiter.h"
#include "app/observer_list.h"
#include "core/clock.h"
#include "core/console.h"
#include "core/settings.h"
#include "display/display.h"
#include "display/graphics_surface.h"
#include "display/window.h"
#include "link/port_menu.h"
#include "link/port_owner.h"
#include "link/serial_port.h"
#include "picture/measure_rule.h"
#include "picture/picture.h"

namespace gris {

// The platform pieces every run works with, made by main; tests give fakes.
struct RunPlatform {
  Console& console;
  PortSystem& port_system;
  IdleWaiter& idle;
  Clock& clock;
  std::string program_path;  // the program's own file: its settings file is beside it
  char decimal_separator;
  // The real window; not called for a run without one, which then needs no display.
  std::function<std::unique_ptr<Window>()> make_window;
};

// The one start-up path of every run: its parts, built in the order the run needs
// them (settings, picture, port, window and display, then the port keeper and the
// command loop), and ended in the reverse order whatever step the run got to. The
// plain run builds these and nothing else; a run with options builds the same and
// adds its observers.
class RunParts {
 public:
  // `console` is the one the run talks to: the platform's own, or one wrapped round
  // it. The settings are the defaults until the caller reads them.
  RunParts(const RunPlatform& platform, Console& console);
  RunParts(const RunParts&) = delete;
  RunParts& operator=(const RunParts&) = delete;

  Settings& settings() { return settings_; }
  const Picture& picture() const { return picture_; }
  // The menu of the machine's ports, and the owner of the run's port: the caller
  // opens the run's port through them.
  PortMenu& menu() { return menu_; }
  PortOwner& ports() { return ports_; }
  // The display; only after OpenDisplay worked.
  Display& display() { return *display_; }

  // Opens the display on `window`, titled by the help text, with `port_label` on
  // status line 1. False when no window can be opened.
  bool OpenDisplay(std::unique_ptr<Window> window, std::string_view port_label);
  // How every picture is measured (by default the pixels above 127 of the whole
  // picture); before OpenDisplay.
  void SetMeasureRule(const MeasureRule& rule) { measure_rule_ = rule; }
  // Adds what an option adds around the command loop; observers are told in the
  // order added.
  void AddObserver(std::unique_ptr<RunObserver> observer) { observers_.Add(std::move(observer)); }
  // Runs the command loop on the port opened as `port_name` and the open display
  // until a key or an observer ends it, then ends the run in order: the display
  // closed, the observers told, the port released, the picture let go. With
  // `port_awaited`, the port is not open yet: the loop tries it as a lost one.
  void RunToEnd(const std::string& port_name, bool port_awaited = false);

 private:
  Console& console_;
  IdleWaiter& idle_;
  Clock& clock_;
  char decimal_separator_;
  MeasureRule measure_rule_;
  // Destroyed in the reverse order, so a run that ends early lets go of its
  // window before its port.
  Settings settings_;
  Picture picture_;  // empty until a frame or a key fills it
  PortMenu menu_;
  PortOwner ports_;
  std::optional<GraphicsSurface> surface_;
  std::optional<Display> display_;
  ObserverList observers_;
};

}  // namespace gris
