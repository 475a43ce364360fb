/*
 * Turns the loop's hooks into console lines, recording upkeep, link readouts and an end to the
 * run. Periodic work hangs on KeepRunning, called once a pass; of those defined here, only the
 * limits observer can answer false. Status line texts are gathered by a listener as they are shown
 * and written out at the next hook, while outages and deadlines are reckoned from clock times in
 * milliseconds.
 */
#include "app/run_observers.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "app/idle_waiter.h"
#include "core/decimal_number.h"

namespace gris {

ConsoleLinesObserver::ConsoleLinesObserver(Console& console, Display& display)
    : console_(console), display_(display) {
  // The listener captures this object, so the destructor must remove it before the object goes.
  display_.SetLineListener([this](int16_t line, std::string_view text) {
    if (line < Display::kResultsLine || text.empty()) return;
    // On the message line "1234" is dropped as a count, while "1234 x" is kept; on other lines
    // digits alone are kept too.
    const bool progress_count =
        line == Display::kMessageLine &&
        std::all_of(text.begin(), text.end(), IsDigit);
    if (!progress_count) lines_to_write_.emplace_back(text);
  });
}

ConsoleLinesObserver::~ConsoleLinesObserver() { display_.SetLineListener(nullptr); }

void ConsoleLinesObserver::AfterKey(int /*key*/) { WriteChangedLines(); }

void ConsoleLinesObserver::AfterReception(const ReceptionResult& /*result*/) {
  WriteChangedLines();
}

void ConsoleLinesObserver::DuringReception(uint16_t /*count*/, uint16_t /*total*/,
                                           int64_t /*now_ms*/) {
  WriteChangedLines();
}

void ConsoleLinesObserver::AfterPortChange(const PortChange& /*change*/) { WriteChangedLines(); }

bool ConsoleLinesObserver::KeepRunning(int64_t /*now_ms*/) {
  WriteChangedLines();
  return true;
}

void ConsoleLinesObserver::WriteChangedLines() {
  for (const std::string& text : lines_to_write_) console_.WriteLine(text);
  lines_to_write_.clear();
}

bool RecordingObserver::KeepRunning(int64_t /*now_ms*/) {
  ShowRecordingError();
  return true;
}

void RecordingObserver::AfterPortChange(const PortChange& change) {
  const int64_t now_ms = clock_.NowMs();
  // Lost is handled before found, so a change carrying both counts an outage of 0 ms. Lost at 5000
  // and found at 12500 counts 7500 ms.
  if (change.lost) lost_since_ms_ = now_ms;
  // Found without a loss before it: the first opening of a port waited for, which
  // is no outage.
  if (change.found && lost_since_ms_) {
    recorder_->CountOutage(now_ms - *lost_since_ms_);
    lost_since_ms_.reset();
  }
}

void RecordingObserver::RunEnded() {
  // An outage still going on at the end counts up to the end.
  if (lost_since_ms_) recorder_->CountOutage(clock_.NowMs() - *lost_since_ms_);
  lost_since_ms_.reset();
  // Comes after the last outage is counted. Receptions still queued for measuring must have been
  // handed over by now, or they reach the recorder after it has finished.
  recorder_->Finish(std::chrono::system_clock::now());
}

// Run on each pass, so a failure met on the measuring thread is shown from the loop's thread.
void RecordingObserver::ShowRecordingError() {
  const std::string reason = recorder_->TakeError();
  if (!reason.empty()) {
    display_.ShowStatusLine(Display::kMessageLine, "erreur d'enregistrement : " + reason);
  }
}

void ReadoutObserver::DuringReception(uint16_t count, uint16_t total, int64_t now_ms) {
  readout_.CountInFlight(count, total);
  ShowWhenDue(now_ms);
}

bool ReadoutObserver::KeepRunning(int64_t now_ms) {
  ShowWhenDue(now_ms);
  return true;
}

void ReadoutObserver::ShowWhenDue(int64_t now_ms) {
  // Once a line has been shown, nothing is drawn until the next period is over.
  if (readout_.MsUntilDue(now_ms) == 0) {
    display_.ShowStatusLine(Display::kLinkLine, readout_.TakeLine(now_ms));
  } else if (!shown_) {
    // The line is there from the start, before its first period is over.
    display_.ShowStatusLine(Display::kLinkLine, readout_.Line(now_ms));
  }
  shown_ = true;
}

bool LimitsObserver::KeepRunning(int64_t now_ms) {
  // Tested at the start of a pass: with a limit of 3, the pass after the third reception ends the
  // run.
  if (reception_limit_ > 0 && receptions_ >= reception_limit_) return false;
  return deadline_ms_ < 0 || now_ms < deadline_ms_;
}

int LimitsObserver::MsUntilDue(int64_t now_ms) {
  if (deadline_ms_ < 0) return IdleWaiter::kLongestWaitMs;
  // Clamped in 64 bits before narrowing. With the deadline at 10000, a call at 10020 gives 0, not
  // -20.
  return static_cast<int>(
      std::clamp<int64_t>(deadline_ms_ - now_ms, 0, IdleWaiter::kLongestWaitMs));
}

}  // namespace gris
