#include "app/program.h"

#include <string>

#include "app/command_loop.h"
#include "app/settings.h"
#include "display/display.h"
#include "display/graphics_surface.h"
#include "core/port_name.h"
#include "link/port_menu.h"
#include "picture/picture.h"

namespace gris {

int RunProgram(Console& console, PortSystem& port_system, std::unique_ptr<Window> window,
               IdleWaiter& idle, char decimal_separator) {
  Settings settings;
  ReadSettings(BasePathOf(console.ProgramPath()), &settings, console);

  Picture picture;  // empty until a frame or a key fills it; released on every way out

  PortOwner ports(port_system);
  const PortChoice choice = PortMenu(port_system, console).ChoosePort(settings.BaudRate, ports);
  if (!choice.Opened) {
    // With no port chosen at all (none on the machine, or the input ended at the
    // question) the line ends right after "COM": there is no number to show.
    std::string line = "erreur d'ouverture du port serie selectionne : COM";
    if (choice.Chosen) line += std::to_string(choice.Number);
    console.WriteLine(line);
    WaitForKey(console);
    return 0;
  }

  GraphicsSurface surface(std::move(window));
  Display display(surface, picture, settings, decimal_separator);
  if (!display.OpenDisplay(settings.HelpText, choice.Number)) {
    console.WriteLine("Erreur d'initialisation graphique");
    WaitForKey(console);
    ports.Close();
    return 0;
  }

  PortKeeper link(ports, display, PortName(choice.Number), settings.BaudRate,
                  PortName(choice.Number));
  SteadyClock clock;
  Session session{console, settings, picture, display, link, idle, clock};
  RunCommandLoop(session);

  display.CloseDisplay();
  ports.Close();
  picture.Done();
  return 0;
}

}  // namespace gris
