#include "app/open_failure.h"

#include <cerrno>
#include <cstring>

#include "link/machine_ports.h"

namespace gris {

std::string OpenFailureReason(int error, int32_t baud_rate, bool named_by_number) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "permission denied: join the dialout group (sudo usermod -aG dialout $USER), "
             "then log in again";
    case EBUSY:
      return "busy: another program holds it (a terminal program, or a modem manager "
             "probing new ports)";
    case ENOENT:
    case ENODEV:
    case ENXIO:
      if (!named_by_number) return "no such device";
      return "no such port on this machine (gris without --port lists them" +
             (HowToAddAPort().empty() ? std::string() : "; " + HowToAddAPort()) + ")";
    case ENOTTY:
      return "not a serial device";
    case EINVAL:
      return "the line cannot run at " + std::to_string(baud_rate) + " baud";
    case -1:
      return "no port could be created";
    default:
      return std::strerror(error);
  }
}

}  // namespace gris
