#include "endpoints.h"
#include "win32_serial_endpoint.h"

namespace gris::device {

// Windows has no pseudo-terminals: the options that make one are refused when
// the command line is read, and the endpoint is always a serial port.
bool PseudoTerminalsAvailable() { return false; }

std::unique_ptr<Endpoint> MakeEndpoint(const Options& options, std::string* error) {
  return SerialEndpoint::Open(options.device, static_cast<int32_t>(options.baud), error);
}

}  // namespace gris::device
