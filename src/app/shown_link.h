#pragma once

#include <optional>
#include <string>

#include "app/run_observer.h"
#include "core/clock.h"
#include "core/settings.h"
#include "display/display.h"
#include "link/link_events.h"

namespace gris {

// The link's events as the run shows them: a frame's progress count and outcome
// on status line 5, a whole frame drawn with its axes and results, the port's
// changes on line 5; each then told to the observers the options added (none for
// the plain run).
class ShownLink : public LinkEvents {
 public:
  // `label` names the port in the texts ("COM3", or the path given).
  ShownLink(Display& display, const Settings& settings, Clock& clock, std::string label,
            RunObserver* observer);

  void FrameProgress(uint16_t count, uint16_t total) override;
  // The picture and the outcome go to the window together, once; the window is
  // woken only when the answer has left (FrameAnswered), as its thread would take
  // the processor from the answer, which the device waits for.
  void FrameEnded(const ReceptionResult& result) override;
  void FrameAnswered(const ReceptionResult& result) override;
  void PortLost() override;
  void PortAwaited() override;
  void PortFound(bool first) override;
  void PortRefused() override;

  // What status line 5 says about the port while it is lost or awaited, so that a
  // message written over it (the purge's) can give way to it again; "" while the
  // port is open.
  const std::string& PortText() const { return port_text_; }

 private:
  // Line 5 says `text` while the port is away, and the observers hear `change`.
  void ShowPortAway(const std::string& text, const PortChange& change);

  Display& display_;
  const Settings& settings_;
  Clock& clock_;
  std::string label_;
  RunObserver* observer_;
  std::string port_text_;
  std::optional<WindowWakesHeld> wakes_held_;  // from a frame's end to its answer
};

}  // namespace gris
