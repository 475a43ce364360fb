/*
 * Turns the error code of a port that did not open into a phrase for the user, filled out with the
 * platform's own hints, and tells a missing port from other failures.
 */
#include "app/open_failure.h"

#include <cerrno>
#include <cstring>

#include "app/platform_texts.h"
#include "core/serial_errors.h"
#include "link/machine_ports.h"

namespace gris {

std::string OpenFailureReason(int error, int32_t baud_rate, bool named_by_number) {
  switch (error) {
    case EACCES:
    case EPERM:
      return std::string("permission denied: ") + ThisPlatformTexts().permission_hint;
    case EBUSY:
      return std::string("busy: another program holds it ") + ThisPlatformTexts().busy_hint;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      // A port given by its path has no place in a numbered list, so it gets the short answer.
      if (!named_by_number) return "no such device";
      // When HowToAddAPort gives nothing, its "; " is dropped too.
      return "no such port on this machine (gris without --port lists them" +
             (HowToAddAPort().empty() ? std::string() : "; " + HowToAddAPort()) + ")";
    case ENOTTY:
      return "not a serial device";
    case kSessionTerminalError:
      return "it is the terminal of a session (a shell or a login), not a device";
    case EINVAL:
      return "the line cannot run at " + std::to_string(baud_rate) + " baud";
    case -1:
      return "no port could be created";
    default:
      return std::strerror(error);
  }
}

// The same three codes as the missing-device case above; a code added to one belongs in the other.
bool PortIsAbsent(int error) { return error == ENOENT || error == ENODEV || error == ENXIO; }

}  // namespace gris
