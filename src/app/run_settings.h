#pragma once

#include <string>

#include "app/command_line.h"
#include "core/console.h"
#include "core/settings.h"

namespace gris {

// Reads the settings as the program does, from the file the command line names if
// it names one (which must then be readable), and applies the options that stand
// in for its keys. The file beside the program may be missing: the console then
// says which file was looked for. False with *error when the named file cannot be
// read.
bool ReadRunSettings(const CommandLine& command_line, const std::string& program_path,
                     Console& console, Settings* settings, std::string* error);

}  // namespace gris
