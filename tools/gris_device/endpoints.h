#pragma once

#include <memory>
#include <string>

#include "endpoint.h"
#include "options.h"

// The endpoints this platform can make (posix_endpoints.cc, win32_endpoints.cc).

namespace gris::device {

// Whether this platform has pseudo-terminals, which --link and its options make.
bool PseudoTerminalsAvailable();

// The endpoint the options ask for: a pseudo-terminal linked beside the program
// (--link) or the serial device --device. Null, with the reason in *error.
std::unique_ptr<Endpoint> MakeEndpoint(const Options& options, std::string* error);

}  // namespace gris::device
