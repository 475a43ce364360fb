#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "record/reception_row.h"
#include "picture/measure_rule.h"
#include "record/record_files.h"

namespace gris {

// The file of a recording folder that holds a row for each reception.
inline constexpr const char* kMeasuresFileName = "measures.csv";

// What session.txt says about the run besides its counts.
struct SessionInfo {
  std::chrono::system_clock::time_point start;
  std::string port;         // "COM40", or the device path the user gave
  std::string device_path;  // the device actually opened (a resolved path)
  int32_t baud = 0;
  int16_t scale = 1;
  MeasureRule rule;  // --threshold, --roi, --pixel-size
  bool publishing = false;  // --publish: session.txt counts the batches published
};

// Keeps every reception of a run in a session folder of its own: measures.csv (one
// row per reception, on disk as soon as written), <index>.pgm for each whole frame,
// and session.txt, which also counts the port's outages. The files are written by a
// thread of the recorder, so a slow disk never holds up the caller. The first write that fails stops the recording for good,
// leaving what was written before intact; receptions go on being counted.
class Recorder {
 public:
  // Makes `dir` (with its parents) when missing, then the new session folder
  // dir/SessionFolderName(info.start), or with "-2", "-3"... appended when that exists
  // (never a folder of another run), writes measures.csv's header line and a first
  // session.txt, and starts the writer. Null with *error, naming the path and the
  // reason, on failure. `max_waiting_pixel_bytes` is for tests that need Add to wait.
  static std::unique_ptr<Recorder> Start(const std::string& dir, const SessionInfo& info,
                                         std::string* error,
                                         size_t max_waiting_pixel_bytes = kMaxWaitingPixelBytes);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // The session folder made by Start.
  const std::string& Folder() const;
  // Numbers the reception (1, 2, ...) and hands it to the writer. Returns at once,
  // unless its pixels would make more than max_waiting_pixel_bytes wait unwritten:
  // then it waits for room, so that nothing is dropped. Ignored after Finish.
  void Add(ReceptionRecord record);
  // Counts one outage of the port, lost for `duration_ms`, in session.txt's
  // `outages` and `outage_seconds` (those counted before Finish).
  void CountOutage(int64_t duration_ms);
  // The batches published to the broker and dropped unsent so far, for session.txt's
  // `published` and `publish_dropped` when the run publishes (the totals, not added).
  void CountPublished(uint64_t published, uint64_t dropped);
  // The reason of the first write failure (the system's text, "No space left on
  // device"), the first time it is asked for after the failure; "" otherwise.
  std::string TakeError();
  // Writes what is still waiting, stops the writer and writes the final session.txt.
  // Only the first call acts; the destructor calls it with the current time if needed.
  void Finish(std::chrono::system_clock::time_point end);

  // Past this the caller is slowed to the disk's pace rather than memory filled up.
  static constexpr size_t kMaxWaitingPixelBytes = size_t{64} << 20;

  // What session.txt counts.
  struct Counts {
    uint64_t receptions = 0;
    uint64_t whole = 0;
    uint64_t bytes = 0;
    uint64_t outages = 0;
    int64_t outage_ms = 0;
    uint64_t published = 0;
    uint64_t publish_dropped = 0;
  };

 private:
  struct Entry {
    uint64_t index = 0;
    ReceptionRecord record;
  };

  Recorder(std::string folder, const SessionInfo& info, UniqueFile measures,
           uintmax_t measures_size, size_t max_waiting_pixel_bytes);
  void RunWriter();
  // Writes the entry's picture then its row; false with the system's reason in
  // *error on failure, having undone the part written.
  bool WriteEntry(const Entry& entry, std::string* error);
  bool WritePicture(const Entry& entry, bool* made, std::string* error);
  bool WriteRow(const Entry& entry, std::string* error);

  const std::string folder_;
  const SessionInfo info_;
  UniqueFile measures_;          // used by the writer thread only once it runs
  uintmax_t measures_size_ = 0;  // end of the last whole row written
  const size_t max_waiting_pixel_bytes_;

  std::mutex mutex_;
  std::condition_variable work_ready_;  // an entry waits, or the writer must end
  std::condition_variable room_made_;   // waiting pixels were written or dropped
  std::deque<Entry> waiting_;
  size_t waiting_pixel_bytes_ = 0;  // pixels queued or being written
  bool ending_ = false;
  bool stopped_ = false;  // a write failed: nothing more is written
  std::string error_;     // its reason, for session.txt
  bool error_taken_ = false;
  Counts counts_;
  bool finished_ = false;  // Finish has run (caller's thread only)

  std::thread writer_;
};

}  // namespace gris
