#pragma once

#include <cstdint>

namespace gris {

struct ReceptionResult;

// What the link tells of its work as it happens: a frame's bytes coming in, its
// outcome, and the run's port lost, awaited or found. The link shows nothing
// itself; the application puts these in the window, on the console and before
// whoever keeps account of the run. Abstract so the link's tests can record what
// it tells.
class LinkEvents {
 public:
  virtual ~LinkEvents() = default;

  // While a frame comes in, at each kProgressStep of its pixel bytes: `count` of
  // the `total` its header announced are in.
  virtual void FrameProgress(uint16_t count, uint16_t total) = 0;
  // The frame has ended and the device is not answered yet: whole, the picture
  // holding it with its measures, or failed, the picture emptied. What is shown of
  // it is made ready here, before the answer.
  virtual void FrameEnded(const ReceptionResult& result) = 0;
  // The device has been answered for the frame that just ended.
  virtual void FrameAnswered(const ReceptionResult& result) = 0;

  // The open port's device has gone away; the port is tried again from now on.
  virtual void PortLost() = 0;
  // The port was not there at the start; it is tried as a lost one is.
  virtual void PortAwaited() = 0;
  // The port has opened: again after a loss, or for the first time after it was
  // awaited (`first`).
  virtual void PortFound(bool first) = 0;
  // A try found the port's name leading to the terminal of a session (a shell or a
  // login) and left it alone: the port stays lost, or awaited, and is tried again.
  // Told once while the port is away, not at every try.
  virtual void PortRefused() = 0;
};

}  // namespace gris
