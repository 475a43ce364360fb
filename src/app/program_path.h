#pragma once

#include <string>

namespace gris {

// The full path of the running program's own file; "" when it cannot be found.
// The settings file and the ports folder are looked for beside it. Each platform
// defines it in a file named for it (posix_program_path.cc).
std::string ProgramPath();

}  // namespace gris
