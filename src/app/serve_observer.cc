/*
 * Publishes a run to the live state: each measured reception as a JSON row with its picture, the
 * port's changes, and the link's statistics. Receptions arrive through Take on the measuring
 * thread, while port changes and statistics come from the loop's hooks, so the live state is
 * reached from two threads.
 */
#include "app/serve_observer.h"

#include <utility>

#include "app/live_texts.h"
#include "record/reception_row.h"
#include "serve/live_json.h"

namespace gris {

ServeObserver::ServeObserver(std::unique_ptr<LiveState> live, std::unique_ptr<HttpServer> server,
                             int32_t baud_rate, char decimal_separator, int64_t start_ms)
    : columns_(MeasuresColumns()),
      live_(std::move(live)),
      server_(std::move(server)),
      decimal_separator_(decimal_separator),
      readout_(baud_rate, decimal_separator, start_ms) {}

void ServeObserver::Take(const MeasuredReception& reception) {
  const ReceptionRecord& record = reception.record;
  LiveTexts texts =
      LiveTextsOf(reception.frame, reception.result, reception.beam, decimal_separator_);
  // Shared and const: holders can keep the row without copying it, and none can change it.
  auto row = std::make_shared<const std::string>(
      RowJson(columns_, reception.row_fields,
              {{"texts", std::move(texts.full)}, {"short_texts", std::move(texts.reading)}}));
  std::shared_ptr<const std::string> picture;
  // Stays null when the record has no picture; the reception is published all the same.
  if (HasPicture(record)) picture = std::make_shared<const std::string>(PictureFile(record));
  live_->PublishReception(reception.index, record.whole, std::move(row), std::move(picture));
}

void ServeObserver::AfterPortChange(const PortChange& change) {
  if (change.lost) live_->PublishPort(true, change.lost_text);
  if (change.found) live_->PublishPort(false, change.found_text);
  // A refused port is published with the same flag as a lost one, but with its own text.
  if (change.refused) live_->PublishPort(true, change.refused_text);
}

bool ServeObserver::KeepRunning(int64_t now_ms) {
  if (readout_.MsUntilDue(now_ms) == 0) live_->PublishStats(TakeStatsJson(readout_, now_ms));
  return true;
}

}  // namespace gris
