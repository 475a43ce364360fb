/*
 * Shows the link's events on the display and passes them on to the observer, when there is one,
 * except FrameEnded and PortAwaited. A frame's outcome is drawn in FrameEnded but reaches the
 * observer only in FrameAnswered, and wakes_held_ spans the two. The port events keep port_text_
 * in step: lost, awaited and refused set it, found clears it.
 */
#include "app/shown_link.h"

#include <utility>

#include "app/status_texts.h"
#include "link/reception.h"

namespace gris {

ShownLink::ShownLink(Display& display, const Settings& settings, Clock& clock,
                     std::string label, RunObserver* observer)
    : display_(display),
      settings_(settings),
      clock_(clock),
      label_(std::move(label)),
      observer_(observer) {}

void ShownLink::FrameProgress(uint16_t count, uint16_t total) {
  display_.ShowProgress(Display::kMessageLine, std::to_string(count));
  if (observer_ != nullptr) observer_->DuringReception(count, total, clock_.NowMs());
}

void ShownLink::FrameEnded(const ReceptionResult& result) {
  GraphicsSurface& surface = display_.Surface();
  // Taken before the batch, which ends with this function, so the batch closes while the wakes are
  // still held.
  wakes_held_.emplace(surface);
  DrawingBatch batch(surface);
  if (result.received) {
    display_.RefreshMeasured(settings_.Scale);
    surface.SetViewPort(0, 0, surface.GetMaxX(), surface.GetMaxY(), true);
  }
  display_.ShowStatusLine(Display::kMessageLine, ReceptionMessage(result));
}

void ShownLink::FrameAnswered(const ReceptionResult& result) {
  // Released before the observer is called, so its work does not delay the window further.
  wakes_held_.reset();
  if (observer_ != nullptr) observer_->AfterReception(result);
}

void ShownLink::ShowPortAway(const std::string& text, const PortChange& change) {
  port_text_ = text;
  display_.ShowStatusLine(Display::kMessageLine, port_text_);
  if (observer_ != nullptr) observer_->AfterPortChange(change);
}

void ShownLink::PortLost() {
  PortChange change;
  change.lost = true;
  change.lost_text = PortLostText(label_);
  ShowPortAway(change.lost_text, change);
}

void ShownLink::PortAwaited() {
  // Does not go through ShowPortAway, as PortChange is filled in only for lost, refused and found.
  port_text_ = PortAwaitedText(label_);
  display_.ShowStatusLine(Display::kMessageLine, port_text_);
}

void ShownLink::PortRefused() {
  PortChange change;
  change.refused = true;
  change.refused_text = PortRefusedText(label_);
  ShowPortAway(change.refused_text, change);
}

void ShownLink::PortFound(bool first) {
  // The found text is shown but not kept, so PortText() has nothing to put back once another
  // message covers it.
  port_text_.clear();
  PortChange change;
  change.found = true;
  change.found_text = PortFoundText(label_, first);
  display_.ShowStatusLine(Display::kMessageLine, change.found_text);
  if (observer_ != nullptr) observer_->AfterPortChange(change);
}

}  // namespace gris
