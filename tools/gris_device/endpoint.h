#pragma once

#include <string>

#include "line.h"

namespace gris::device {

// The device's end of the line: a pseudo-terminal that the program on the other
// side opens through a port link (Linux), or a real serial device.
class Endpoint {
 public:
  virtual ~Endpoint() = default;

  // The open line to write frames to and read acknowledgements from; it changes
  // after Hangup.
  virtual LineHandle handle() const = 0;
  // One line saying what the endpoint is, for the "port" lines of the output.
  virtual std::string Description() const = 0;
  // True when WaitAttached has to wait for the other side to open its end.
  virtual bool WaitsForPeer() const = 0;
  // Blocks until the other side has the line open: kOk, or kInterrupted when a
  // stop request came first.
  virtual LineStatus WaitAttached() = 0;
  // Closes the line in the middle of whatever was going on, as a hang-up, then
  // makes the endpoint ready again (a new pseudo-terminal at the same link, or the
  // device reopened). False on failure, with the reason in *error.
  virtual bool Hangup(std::string* error) = 0;
  // Called after the other side closed the line, before waiting for it again:
  // makes the line fresh where that matters. False on failure, with *error.
  virtual bool Renew(std::string* error) = 0;
};

}  // namespace gris::device
