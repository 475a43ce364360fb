#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/link_readout.h"
#include "app/reception_measurer.h"
#include "app/run_observer.h"
#include "core/stop_signals.h"
#include "core/clock.h"
#include "core/console.h"
#include "display/display.h"
#include "record/recorder.h"

namespace gris {

// What the options add around the command loop, one observer for each job; the
// start-up adds those the command line asks for to the run (RunParts::AddObserver).

// --no-window: what status lines 4, 5 and 6 are given is written as console lines
// after each key, reception, progress count, port change or pass: every text but the empty ones and
// the passing progress counts of a reception. Added after the observers that show
// something, so that it writes what they showed in the same pass.
class ConsoleLinesObserver : public RunObserver {
 public:
  ConsoleLinesObserver(Console& console, Display& display);
  ~ConsoleLinesObserver() override;
  ConsoleLinesObserver(const ConsoleLinesObserver&) = delete;
  ConsoleLinesObserver& operator=(const ConsoleLinesObserver&) = delete;

  void AfterKey(int key) override;
  void AfterReception(const ReceptionResult& result) override;
  // Also while a frame comes in, so that the link readout's lines are not held
  // back until its end (a frame takes a minute at 9600 baud).
  void DuringReception(uint16_t count, uint16_t total, int64_t now_ms) override;
  void AfterPortChange(const PortChange& change) override;
  bool KeepRunning(int64_t now_ms) override;

 private:
  // Writes the status line texts given since the last time, on the console.
  void WriteChangedLines();

  Console& console_;
  Display& display_;
  std::vector<std::string> lines_to_write_;
};

// --record: every reception is handed to the recorder (on the measuring thread),
// its first write failure is shown on status line 5, each outage of the port is timed on `clock` (from the
// pass that found it lost to the one that opened it again, or to the end of the
// run), and the recording is finished when the run ends.
class RecordingObserver : public RunObserver, public ReceptionSink {
 public:
  RecordingObserver(std::unique_ptr<Recorder> recorder, Display& display, Clock& clock)
      : recorder_(std::move(recorder)), display_(display), clock_(clock) {}

  void Take(const MeasuredReception& reception) override { recorder_->Add(reception.record); }
  void AfterPortChange(const PortChange& change) override;
  bool KeepRunning(int64_t now_ms) override;
  void RunEnded() override;

 private:
  // Shows a recording failure the first time the recorder reports it.
  void ShowRecordingError();

  std::unique_ptr<Recorder> recorder_;
  Display& display_;
  Clock& clock_;
  std::optional<int64_t> lost_since_ms_;  // while the port is lost
};

// --stats: the link readout on status line 6 from the first pass (all at 0), then
// once a second from `start_ms`, also while a frame comes in.
class ReadoutObserver : public RunObserver {
 public:
  ReadoutObserver(Display& display, int32_t baud_rate, char decimal_separator, int64_t start_ms)
      : display_(display), readout_(baud_rate, decimal_separator, start_ms) {}

  void DuringReception(uint16_t count, uint16_t total, int64_t now_ms) override;
  void AfterReception(const ReceptionResult& result) override { readout_.Count(result); }
  bool KeepRunning(int64_t now_ms) override;
  int MsUntilDue(int64_t now_ms) override { return readout_.MsUntilDue(now_ms); }

 private:
  // Shows the line of the period ending now when it is due, or when none is shown yet.
  void ShowWhenDue(int64_t now_ms);

  Display& display_;
  LinkReadout readout_;
  bool shown_ = false;
};

// --frames and --seconds: the run ends after a number of receptions (failed ones
// count too), or at a time.
class LimitsObserver : public RunObserver {
 public:
  // `reception_limit`: 0 for none; `deadline_ms` on the run's clock, -1 for none.
  LimitsObserver(int64_t reception_limit, int64_t deadline_ms)
      : reception_limit_(reception_limit), deadline_ms_(deadline_ms) {}

  void AfterReception(const ReceptionResult& /*result*/) override { ++receptions_; }
  bool KeepRunning(int64_t now_ms) override;
  int MsUntilDue(int64_t now_ms) override;

 private:
  int64_t reception_limit_;
  int64_t deadline_ms_;
  int64_t receptions_ = 0;
};

// The run ends as soon as a stop is requested (a stop signal).
class StopObserver : public RunObserver {
 public:
  explicit StopObserver(const StopSignals& stop) : stop_(stop) {}
  bool KeepRunning(int64_t /*now_ms*/) override { return !stop_.Requested(); }

 private:
  const StopSignals& stop_;
};

}  // namespace gris
