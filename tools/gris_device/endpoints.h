#pragma once

#include <memory>
#include <string>

#include "core/stop_signals.h"
#include "endpoint.h"
#include "options.h"

// The endpoints this platform can make (posix_endpoints.cc, win32_endpoints.cc).

namespace gris::device {

// Readies the process for its line, first thing: on POSIX a write to a line whose
// other side has gone fails (SIGPIPE ignored) instead of ending the program.
void PrepareProcess();

// Whether this platform has pseudo-terminals, which --link and its options make.
bool PseudoTerminalsAvailable();

// The endpoint the options ask for: a pseudo-terminal linked beside the program
// (--link) or the serial device --device, its waits ended by a stop request. Null,
// with the reason in *error.
std::unique_ptr<Endpoint> MakeEndpoint(const Options& options, const ProcessStopSignals& stop,
                                       std::string* error);

}  // namespace gris::device
