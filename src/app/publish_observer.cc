/*
 * Passes what happens during a run to the broker's client and reports back what became of it.
 * Receptions go into the client's queue from Take, port changes are set as states, and each
 * KeepRunning pass drains the client's events, sends statistics when due and passes the counts on.
 * RunEnded finishes the client with the offline status.
 */
#include "app/publish_observer.h"

#include <utility>

#include "record/reception_row.h"
#include "serve/live_json.h"

namespace gris {

PublishObserver::PublishObserver(Parts parts, Display& display, int32_t baud_rate, char decimal_separator,
                                 int64_t start_ms, CountsListener counts_listener)
    : columns_(MeasuresColumns()),
      parts_(std::move(parts)),
      display_(display),
      readout_(baud_rate, decimal_separator, start_ms),
      counts_listener_(std::move(counts_listener)) {}

// HasPicture is asked only when pictures are wanted; otherwise `picture` stays empty and the batch
// goes without a picture message.
void PublishObserver::Take(const MeasuredReception& reception) {
  std::string picture;
  if (parts_.pictures && HasPicture(reception.record)) picture = PictureFile(reception.record);
  parts_.client->Enqueue(
      parts_.messages.Reception(RowJson(columns_, reception.row_fields), std::move(picture)));
}

void PublishObserver::AfterPortChange(const PortChange& change) {
  const StationMessages& messages = parts_.messages;
  // The flags are tested one by one, in this order: if a port is both lost and found in one
  // change, the connected state is set last.
  if (change.lost) parts_.client->SetState(messages.Port(parts_.port_name, false, change.lost_text));
  if (change.found) parts_.client->SetState(messages.Port(parts_.port_name, true, ""));
  if (change.refused) {
    parts_.client->SetState(messages.Port(parts_.port_name, false, change.refused_text));
  }
}

bool PublishObserver::KeepRunning(int64_t now_ms) {
  // Every event goes through the report before Failure() is read below, so a refusal among them
  // ends the run in this same pass.
  for (const MqttEvent& event : parts_.client->TakeEvents()) {
    const std::string line = parts_.report.LineFor(event);
    if (!line.empty()) display_.ShowStatusLine(Display::kMessageLine, line);
  }
  if (readout_.MsUntilDue(now_ms) == 0) {
    parts_.client->SendIfConnected(parts_.messages.Stats(TakeStatsJson(readout_, now_ms),
                                                         parts_.client->Published(),
                                                         parts_.client->Dropped()));
  }
  PassCounts();
  return Failure().empty();
}

void PublishObserver::RunEnded() {
  parts_.client->Finish(parts_.messages.Status(false), kFinishMs);
  PassCounts();
}

void PublishObserver::PassCounts() {
  const uint64_t published = parts_.client->Published(), dropped = parts_.client->Dropped();
  // The remembered counts start at 0, so the listener is not called before something is published
  // or dropped.
  if (published == published_ && dropped == dropped_) return;
  published_ = published;
  dropped_ = dropped;
  if (counts_listener_) counts_listener_(published, dropped);
}

}  // namespace gris
