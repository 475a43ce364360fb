#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace gris {

// The ways of the command line that gris and gris-device share, over the CLI11
// library: how the help shows options, what --version writes, and how a usage
// error is told and ends the program.

// Sets `--version` to write `version_text`, the footer of the help, and the help's
// option column, `column_width` wide, showing each option with its value name
// only, without the cross-references between options that the library would add.
void SetCommandLineConventions(CLI::App& app, const std::string& version_text,
                               const std::string& footer, std::size_t column_width);

// Parses the arguments. Gives -1 when the run should go on; otherwise the exit
// status: 0 after --help or --version (written to standard output by the
// library), 2 after a usage error, reported by UsageError with the help command
// that `help_command` gives at that moment.
int ParseArguments(CLI::App& app, int argc, const char* const* argv,
                   const std::function<std::string()>& help_command);

// Writes "<program>: <message>" and "Run '<help_command>' for the options." on
// standard error; gives 2, the exit status of a usage error.
int UsageError(std::string_view program, std::string_view message,
               std::string_view help_command);

}  // namespace gris
