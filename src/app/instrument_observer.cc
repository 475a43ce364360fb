/*
 * Adds the effects of the options to the command loop, which calls in after each key, reception
 * and port change and asks KeepRunning whether to go on. The display's listener queues status
 * texts, and WriteChangedLines empties that queue onto the console at the end of each call.
 * Receptions feed the readout and the recorder, both optional.
 */
#include "app/instrument_observer.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "record/measure_row.h"

namespace gris {

InstrumentObserver::InstrumentObserver(Console& console, Display& display,
                                       const Picture& picture, int64_t start_ms)
    : console_(console), display_(display), picture_(picture), start_ms_(start_ms) {}

InstrumentObserver::~InstrumentObserver() {
  // The listener captures `this`, so it must be gone before the observer is; the display has to
  // outlive the observer.
  if (console_lines_) display_.SetLineListener(nullptr);
}

void InstrumentObserver::WriteStatusLinesOnConsole() {
  console_lines_ = true;
  display_.SetLineListener([this](int16_t line, std::string_view text) {
    if (line < Display::kResultsLine || text.empty()) return;
    // On the message line "128" is dropped as a progress count, while "128 octets" is kept. The
    // empty text, for which all_of would be true, has already returned.
    const bool progress_count =
        line == Display::kMessageLine &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!progress_count) lines_to_write_.emplace_back(text);
  });
}

void InstrumentObserver::ShowReadout(int32_t baud_rate, char decimal_separator) {
  readout_ = std::make_unique<LinkReadout>(baud_rate, decimal_separator, start_ms_);
}

void InstrumentObserver::AfterKey(int /*key*/) { WriteChangedLines(); }

void InstrumentObserver::AfterReception(const ReceptionResult& result) {
  // Failed receptions count towards the limit too.
  ++receptions_;
  if (readout_) readout_->Count(result);
  if (recorder_ != nullptr) {
    ReceptionRecord record;
    record.time = std::chrono::system_clock::now();
    record.whole = result.Received;
    record.header_received = result.HeaderReceived;
    record.width = result.Width;
    record.height = result.Height;
    record.bytes = result.BytesReceived;
    if (result.Received) {
      record.measure_fields = MeasureFields(picture_);
      // The record gets its own copy of the pixels, since picture_ is only a reference. A failed
      // reception is recorded without pixels.
      record.pixels.assign(picture_.Pixels.get(), picture_.Pixels.get() + picture_.PixelCount);
    } else {
      record.measure_fields = EmptyMeasureFields();
    }
    recorder_->Add(std::move(record));
    ShowRecordingError();
  }
  WriteChangedLines();
}

void InstrumentObserver::AfterPortChange() { WriteChangedLines(); }

// The due texts are shown and written before the end is tested, so they still come out on the last
// pass. A limit of 0 and a negative deadline mean none. With a start at 5000 and 10000 ms, the run
// goes on at 14999 and ends at 15000.
bool InstrumentObserver::KeepRunning(int64_t now_ms) {
  ShowRecordingError();
  if (readout_ && readout_->MsUntilDue(now_ms) == 0) {
    display_.ShowStatusLine(Display::kLinkLine, readout_->TakeLine(now_ms));
  }
  WriteChangedLines();
  if (stop_requested_ && stop_requested_()) return false;
  if (reception_limit_ > 0 && receptions_ >= reception_limit_) return false;
  return deadline_ms_ < 0 || now_ms < deadline_ms_;
}

// The nearest of the longest wait, the readout and the deadline: 400 ms and 250 ms give 250. A
// deadline already passed gives 0, not a negative wait.
int InstrumentObserver::MsUntilDue(int64_t now_ms) {
  int64_t due = IdleWaiter::kLongestWaitMs;
  if (readout_) due = std::min<int64_t>(due, readout_->MsUntilDue(now_ms));
  if (deadline_ms_ >= 0) due = std::min(due, deadline_ms_ - now_ms);
  return static_cast<int>(std::max<int64_t>(due, 0));
}

void InstrumentObserver::ShowRecordingError() {
  if (recorder_ == nullptr) return;
  const std::string reason = recorder_->TakeError();
  if (!reason.empty()) {
    display_.ShowStatusLine(Display::kMessageLine, "erreur d'enregistrement : " + reason);
  }
}

void InstrumentObserver::WriteChangedLines() {
  if (!console_lines_) return;
  for (const std::string& text : lines_to_write_) console_.WriteLine(text);
  lines_to_write_.clear();
}

}  // namespace gris
