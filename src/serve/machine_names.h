#pragma once

#include <string>
#include <vector>

namespace gris {

// How other machines may call this one: what the live view answers to and the
// addresses it says on the console when it listens on every interface.
struct MachineNames {
  // The machine's name, and its fully qualified form when the system knows it
  // without asking a name server; "" when it has none.
  std::string host_name;
  std::string full_name;
  // The numeric addresses of its interfaces that are up, loopback included, each
  // as CanonicalAddress writes it; an IPv6 link-local one with its zone ("%eth0").
  std::vector<std::string> addresses;
};

// Reads them from the system, once, at start-up (posix_machine_names.cc; its twin
// is chosen beside it in src/serve/CMakeLists.txt). What cannot be read is left
// out: the live view then answers to less, never to more.
MachineNames ReadMachineNames();

}  // namespace gris
