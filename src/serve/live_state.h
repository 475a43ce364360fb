#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "serve/event_ring.h"
#include "serve/live_json.h"
#include "serve/row_history.h"
#include "serve/shared_text.h"

namespace gris {

// What the live view shows of the run, shared between the command loop, which
// publishes, and the server's thread, which reads. Every text is made before the
// lock is taken and shared afterwards, so that the loop holds the lock only to put
// a pointer or two in place, and the server only to take them.
class LiveState {
 public:
  using Text = SharedText;
  // Events kept for clients that fall behind: at 100 receptions a second, 10 s.
  static constexpr size_t kEventCapacity = 1024;

  explicit LiveState(RunStatus status, size_t event_capacity = kEventCapacity);

  // The command loop's side. A reception, numbered `index` (from 1), as its JSON row,
  // with its frame as a PGM file when it came whole (null otherwise).
  void PublishReception(uint64_t index, bool whole, Text row_json, Text picture_pgm);
  // The port found lost (true) or open again (false), with what status line 5 says
  // of it.
  void PublishPort(bool lost, const std::string& text);
  // The link readout's JSON, once a second.
  void PublishStats(const std::string& stats_json);
  // The batches published to the broker and dropped so far (--publish), for the status.
  void SetPublishedCounts(uint64_t published, uint64_t dropped);
  // Called after each event, on the publishing thread and outside the lock: how the
  // server learns there is something to send. Set before the first event and
  // cleared after the last, on the publishing thread.
  void SetEventListener(std::function<void()> listener) { listener_ = std::move(listener); }

  // The server's side. Null before the first reception, or whole frame.
  Text LatestRow() const;
  // The last whole frame as a PGM file, and in *index its reception's number.
  Text LatestPicture(uint64_t* index) const;
  // The last `count` rows kept (at most RowHistory::kCapacity), oldest first.
  std::vector<Text> History(size_t count) const;
  std::string StatusJsonText() const;
  // The first text a new client of the events gets (the status event), and in
  // *cursor where its live events start.
  std::string Subscribe(uint64_t* cursor) const;
  // The events waiting for the client at *cursor, whole, about `max_bytes` at most;
  // "" when none. A client left behind gets the status event, then the latest
  // reception's, and goes on from the present.
  std::string TakeEvents(uint64_t* cursor, size_t max_bytes) const;

 private:
  std::string StatusEventLocked() const;
  void Notify() const;

  mutable std::mutex mutex_;
  RunStatus status_;
  Text latest_row_;
  Text latest_reception_event_;
  Text latest_picture_;
  uint64_t latest_picture_index_ = 0;
  RowHistory history_;
  EventRing events_;
  std::function<void()> listener_;  // publishing thread only
};

}  // namespace gris
