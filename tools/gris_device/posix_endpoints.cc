/*
 * Makes the POSIX choice of endpoint: a pseudo-terminal when a program to link is named, otherwise
 * a serial device.
 */
#include "endpoints.h"

#include <signal.h>

#include "posix_pty_endpoint.h"
#include "serial_endpoint.h"

namespace gris::device {

void PrepareProcess() { ::signal(SIGPIPE, SIG_IGN); }

bool PseudoTerminalsAvailable() { return true; }

std::unique_ptr<Endpoint> MakeEndpoint(const Options& options, const ProcessStopSignals& stop,
                                       std::string* error) {
  // ParseOptions refuses both and neither, so an empty link_program means a device was given.
  if (!options.link_program.empty()) {
    return PtyEndpoint::Create(options.link_program, options.com, options.force, stop, error);
  }
  return SerialEndpoint::Open(options.device, static_cast<int32_t>(options.baud), stop, error);
}

}  // namespace gris::device
