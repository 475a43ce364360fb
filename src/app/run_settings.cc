#include "app/run_settings.h"

#include "app/settings.h"

namespace gris {
namespace {

// The console line after the header when the settings file beside the program was
// not read: the file looked for, and that the defaults hold.
std::string DefaultsLine(SettingsFileState state, const std::string& file_name,
                         const std::string& reason) {
  if (state == SettingsFileState::kAbsent) {
    return "fichier de reglages absent : " + file_name + ", valeurs par defaut";
  }
  return "fichier de reglages illisible : " + file_name + " (" + reason +
         "), valeurs par defaut";
}

}  // namespace

bool ReadRunSettings(const CommandLine& command_line, const std::string& program_path,
                     Console& console, Settings* settings, std::string* error) {
  if (command_line.settings_file.empty()) {
    const std::string file_name = SettingsFileName(BasePathOf(program_path));
    std::string reason;
    const SettingsFileState state = ReadSettingsFile(file_name, settings, console, &reason);
    if (state != SettingsFileState::kRead) {
      console.WriteLine(DefaultsLine(state, file_name, reason));
    }
  } else {
    // A file named on the command line must be there: a mistyped name is an
    // error, not a run on the defaults.
    std::string reason;
    if (!ReadSettingsFileIfThere(command_line.settings_file, settings, console, &reason)) {
      *error = "cannot read the settings file " + command_line.settings_file + ": " + reason;
      return false;
    }
  }
  if (command_line.baud) settings->BaudRate = *command_line.baud;
  if (command_line.scale) settings->Scale = *command_line.scale;
  if (command_line.grid) settings->GridOn = true;
  return true;
}

}  // namespace gris
