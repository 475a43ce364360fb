#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/idle_waiter.h"
#include "app/link_readout.h"
#include "app/run_observer.h"
#include "core/console.h"
#include "display/display.h"
#include "picture/picture.h"
#include "record/recorder.h"

namespace gris {

// What the options add around the command loop, each part switched on by its own
// option: the recording of every reception, the link readout on status line 6, the
// status lines written on the console when there is no window, and the end of the
// run after a number of receptions, a time, or a stop signal.
class InstrumentObserver : public RunObserver {
 public:
  InstrumentObserver(Console& console, Display& display, const Picture& picture,
                     int64_t start_ms);
  ~InstrumentObserver() override;

  // --no-window: what status lines 4, 5 and 6 are given is written as console
  // lines after each key, reception or port change: every text but the empty ones
  // and the passing progress counts of a reception.
  void WriteStatusLinesOnConsole();
  // --record: every reception is handed to `recorder`; its first write failure is
  // shown on status line 5.
  void RecordInto(Recorder* recorder) { recorder_ = recorder; }
  // --stats: the link readout on status line 6, once a second.
  void ShowReadout(int32_t baud_rate, char decimal_separator);
  // --frames: the run ends after `receptions` receptions.
  void EndAfterReceptions(int64_t receptions) { reception_limit_ = receptions; }
  // --seconds: the run ends `milliseconds` after the start.
  void EndAfterMs(int64_t milliseconds) { deadline_ms_ = start_ms_ + milliseconds; }
  // The run ends as soon as `requested` says so (a stop signal).
  void EndWhen(std::function<bool()> requested) { stop_requested_ = std::move(requested); }

  void AfterKey(int key) override;
  void AfterReception(const ReceptionResult& result) override;
  void AfterPortChange() override;
  bool KeepRunning(int64_t now_ms) override;
  int MsUntilDue(int64_t now_ms) override;

 private:
  // Shows a recording failure the first time the recorder reports it.
  void ShowRecordingError();
  // Writes the status line texts given since the last time, on the console.
  void WriteChangedLines();

  Console& console_;
  Display& display_;
  const Picture& picture_;
  int64_t start_ms_;
  bool console_lines_ = false;
  std::vector<std::string> lines_to_write_;
  Recorder* recorder_ = nullptr;
  std::unique_ptr<LinkReadout> readout_;
  int64_t receptions_ = 0;
  int64_t reception_limit_ = 0;
  int64_t deadline_ms_ = -1;
  std::function<bool()> stop_requested_;
};

}  // namespace gris
