#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/run_observer.h"
#include "link/reception.h"
#include "picture/beam_measures.h"
#include "picture/measure_rule.h"
#include "picture/picture.h"
#include "record/reception_row.h"

namespace gris {

// A reception as those that keep receptions get it (the recording, the live view,
// the broker): numbered from 1, its frame as received with the loop's results, its
// beam, and its measures.csv row, made once for all of them so that they agree.
struct MeasuredReception {
  uint64_t index = 0;
  ReceptionResult result;
  Picture frame;  // empty for a failed reception
  std::optional<BeamMeasures> beam;  // none for a failed one or a frame without one
  ReceptionRecord record;
  std::vector<std::string> row_fields;  // MeasuresRowFields(index, record)
};

// One that keeps receptions, told of each on the measuring thread, in order.
class ReceptionSink {
 public:
  virtual ~ReceptionSink() = default;
  virtual void Take(const MeasuredReception& reception) = 0;
};

// After the device has its answer, the loop's thread only copies the frame and its
// results; the beam measures and the row are made on a thread of this observer, so
// that the next frame is answered without waiting for them; the thread runs below
// the loop's priority, so that it never holds the answer back. Receptions are handed
// to the sinks in the order they came, none dropped: when `kMaxWaiting` wait, the
// loop waits for room. The run's end waits until every one has been handed over.
class ReceptionMeasurer : public RunObserver {
 public:
  static constexpr std::size_t kMaxWaiting = 16;
  static constexpr std::size_t kMaxSpare = 4;

  explicit ReceptionMeasurer(const Picture& picture, const MeasureRule& rule = {});
  // Hands over what waits, then stops the thread: the sinks must outlive it.
  ~ReceptionMeasurer() override;
  ReceptionMeasurer(const ReceptionMeasurer&) = delete;
  ReceptionMeasurer& operator=(const ReceptionMeasurer&) = delete;

  // Before the first reception.
  void AddSink(ReceptionSink* sink) { sinks_.push_back(sink); }
  void AfterReception(const ReceptionResult& result) override;
  void RunEnded() override { Drain(); }
  // Returns once every reception so far has been handed to every sink.
  void Drain();

 private:
  void Measure(MeasuredReception& reception) const;
  void Run();

  const Picture& picture_;
  const MeasureRule rule_;
  std::vector<ReceptionSink*> sinks_;
  uint64_t index_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<MeasuredReception>> waiting_;
  // Handed over, kept for the next receptions with their buffers.
  std::vector<std::unique_ptr<MeasuredReception>> spare_;
  bool busy_ = false;  // one is being measured or handed over
  bool ending_ = false;
  std::thread thread_;  // last: started once the rest is ready
};

}  // namespace gris
