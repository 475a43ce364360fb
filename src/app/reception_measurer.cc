/*
 * Passes receptions from the loop's thread to a measuring thread through a bounded queue.
 * AfterReception fills a MeasuredReception and queues it; Run takes it out, measures it, hands it
 * to the sinks and keeps the object for reuse. The mutex guards the queue, the spares and the two
 * flags, while the sinks are read without it and so must be in place before the first reception.
 * One condition variable serves three different waits, which is why notify_all is used.
 */
#include "app/reception_measurer.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/thread_priority.h"
#include "record/measure_row.h"

namespace gris {
namespace {

// The buffer of `to` is kept when it has the size wanted: no memory is asked for,
// nor pages touched for the first time, on the loop's thread.
void CopyFrame(const Picture& from, Picture& to) {
  // Equal pixel counts can hide different shapes, such as 100 by 50 after 50 by 100, so the width
  // and height are still set.
  if (to.Pixels && to.PixelCount == from.PixelCount) {
    to.Width = from.Width;
    to.Height = from.Height;
  } else {
    to.Resize(static_cast<uint8_t>(from.Width), static_cast<uint8_t>(from.Height));
  }
  std::copy_n(from.Pixels.get(), from.PixelCount, to.Pixels.get());
  to.Gx = from.Gx;
  to.Gy = from.Gy;
  to.Surf = from.Surf;
  to.I1 = from.I1;
  to.I2 = from.I2;
  to.Angle = from.Angle;
}

}  // namespace

ReceptionMeasurer::ReceptionMeasurer(const Picture& picture, const MeasureRule& rule)
    : picture_(picture), rule_(rule), thread_([this] { Run(); }) {}

ReceptionMeasurer::~ReceptionMeasurer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so that Run cannot miss the change between testing its condition and
    // going to sleep.
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void ReceptionMeasurer::AfterReception(const ReceptionResult& result) {
  std::unique_ptr<MeasuredReception> reception;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!spare_.empty()) {
      reception = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  if (!reception) reception = std::make_unique<MeasuredReception>();
  reception->index = ++index_;
  reception->result = result;
  // A reused object still holds its last beam, and Measure sets none for a failed reception.
  reception->beam.reset();
  ReceptionRecord& record = reception->record;
  record.time = std::chrono::system_clock::now();
  record.whole = result.received;
  record.header_received = result.header_received;
  record.width = result.width;
  record.height = result.height;
  record.bytes = result.BytesReceived;
  if (result.received) {
    CopyFrame(picture_, reception->frame);
  } else {
    reception->frame.Clear();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // Blocks the loop while 16 wait; one more may be in measurement at that moment, already out of
  // the queue.
  changed_.wait(lock, [this] { return waiting_.size() < kMaxWaiting; });
  waiting_.push_back(std::move(reception));
  lock.unlock();
  changed_.notify_all();
}

void ReceptionMeasurer::Drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  // An empty queue is not enough: the last reception leaves it before it is measured.
  changed_.wait(lock, [this] { return waiting_.empty() && !busy_; });
}

void ReceptionMeasurer::Measure(MeasuredReception& reception) const {
  ReceptionRecord& record = reception.record;
  const Picture& frame = reception.frame;
  if (reception.result.received) {
    reception.beam = MeasureBeam(frame, rule_);
    record.measure_fields =
        MeasureFieldsByRule(frame, rule_, reception.result.threshold, reception.beam);
    record.pixels.assign(frame.Pixels.get(), frame.Pixels.get() + frame.PixelCount);
  } else {
    record.measure_fields = EmptyMeasureFields();
    record.pixels.clear();
  }
  // Made last, from the record whose measure fields were just filled.
  reception.row_fields = MeasuresRowFields(reception.index, record);
}

void ReceptionMeasurer::Run() {
  LowerThisThreadsPriority();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
    if (waiting_.empty()) return;  // ending, every reception handed over
    std::unique_ptr<MeasuredReception> reception = std::move(waiting_.front());
    waiting_.pop_front();
    // Set in the same locked stretch as the removal, so Drain never sees an empty queue and an
    // idle thread in between.
    busy_ = true;
    lock.unlock();
    changed_.notify_all();  // room for the loop
    Measure(*reception);
    // Called without the lock: a slow sink holds the loop back only once the queue is full.
    for (ReceptionSink* sink : sinks_) sink->Take(*reception);
    lock.lock();
    if (spare_.size() < kMaxSpare) spare_.push_back(std::move(reception));
    busy_ = false;
    changed_.notify_all();  // for Drain
  }
}

}  // namespace gris
