#include "endpoints.h"
#include "serial_endpoint.h"

namespace gris::device {

// A write to a line whose other side has gone fails on Windows: nothing to prepare.
void PrepareProcess() {}

// Windows has no pseudo-terminals: the options that make one are refused when
// the command line is read, and the endpoint is always a serial port.
bool PseudoTerminalsAvailable() { return false; }

std::unique_ptr<Endpoint> MakeEndpoint(const Options& options, const ProcessStopSignals& stop,
                                       std::string* error) {
  return SerialEndpoint::Open(options.device, static_cast<int32_t>(options.baud), stop, error);
}

}  // namespace gris::device
