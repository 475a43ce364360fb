#include "endpoints.h"

#include "posix_pty_endpoint.h"
#include "posix_serial_endpoint.h"

namespace gris::device {

bool PseudoTerminalsAvailable() { return true; }

std::unique_ptr<Endpoint> MakeEndpoint(const Options& options, std::string* error) {
  if (!options.link_program.empty()) {
    return PtyEndpoint::Create(options.link_program, options.com, options.force, error);
  }
  return SerialEndpoint::Open(options.device, static_cast<int32_t>(options.baud), error);
}

}  // namespace gris::device
