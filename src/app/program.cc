#include "app/program.h"

#include <string>

#include "app/command_loop.h"
#include "app/settings.h"
#include "core/port_name.h"

namespace gris {
namespace {

// A run that cannot start says why on the console and waits for a key; what it
// had opened is let go afterwards.
int EndBeforeTheLoop(Console& console, const std::string& line) {
  console.WriteLine(line);
  WaitForKey(console);
  return 0;
}

}  // namespace

int RunProgram(const RunPlatform& platform) {
  Console& console = platform.console;
  RunParts run(platform, console);
  ReadSettings(BasePathOf(platform.program_path), &run.settings(), console);

  const PortChoice choice = run.menu().ChoosePort(run.settings().BaudRate, run.ports());
  if (!choice.opened) {
    // With no port chosen at all (none on the machine, or the input ended at the
    // question) the line ends right after "COM": there is no number to show.
    std::string line = "erreur d'ouverture du port serie selectionne : COM";
    if (choice.chosen) line += std::to_string(choice.number);
    return EndBeforeTheLoop(console, line);
  }

  const std::string port_name = PortName(choice.number);
  if (!run.OpenDisplay(platform.make_window(), port_name)) {
    return EndBeforeTheLoop(console, "Erreur d'initialisation graphique");
  }
  run.RunToEnd(port_name);
  return 0;
}

}  // namespace gris
