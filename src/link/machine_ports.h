#pragma once

#include <memory>
#include <string>

#include "link/serial_port.h"

namespace gris {

// The machine's serial ports, listed and opened as the platform the program is
// built for does it (posix_port_list.cc here; a second platform's twin is chosen
// beside it in src/link/CMakeLists.txt). `program_path` is the program's own file;
// `ports_dir` the folder of the user's COM<n> links where the platform has such
// links: "" for the folder `ports` beside the program.
std::unique_ptr<PortSystem> MakeMachinePortSystem(const std::string& program_path,
                                                  const std::string& ports_dir);

// How the user adds a port that the machine does not list, for the messages about
// a missing port: "a link ports/COM<n> adds one" where the platform has such
// links; "" where it has none (Windows, whose COM ports are its drivers' own).
std::string HowToAddAPort();

}  // namespace gris
