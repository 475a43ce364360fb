#include "record/recorder.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/folders.h"
#include "record/csv_number.h"
#include "record/time_text.h"

namespace gris {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSessionFile = "session.txt";

std::string PathIn(const std::string& folder, const std::string& name) {
  return (fs::path(folder) / name).string();
}

// Milliseconds as seconds with three decimals: "12.034".
std::string SecondsText(int64_t ms) {
  std::string thousandths = std::to_string(ms % 1000);
  thousandths.insert(0, 3 - thousandths.size(), '0');
  return std::to_string(ms / 1000) + '.' + thousandths;
}

// The rule's lines: "threshold = 127" or "otsu"; "roi = X,Y,W,H" or "none";
// "pixel_size_um = XxY" or "none".
std::string RuleLines(const MeasureRule& rule) {
  std::string roi = "none", pixel_size = "none";
  if (rule.roi) {
    roi = std::to_string(rule.roi->x) + ',' + std::to_string(rule.roi->y) + ',' +
          std::to_string(rule.roi->width) + ',' + std::to_string(rule.roi->height);
  }
  if (rule.pixel_size) {
    pixel_size = CsvReal(rule.pixel_size->x_um) + 'x' + CsvReal(rule.pixel_size->y_um);
  }
  return "threshold = " + (rule.otsu ? std::string("otsu") : std::to_string(rule.threshold)) +
         "\nroi = " + roi + "\npixel_size_um = " + pixel_size + '\n';
}

std::string SessionText(const SessionInfo& info, const std::string& end,
                        const Recorder::Counts& counts, const std::string& error) {
  std::string text;
  const auto line = [&text](const char* key, const std::string& value) {
    text += key;
    text += " = ";
    text += value;
    text += '\n';
  };
  line("start", IsoUtcMillis(info.start));
  line("end", end);
  line("port", info.port);
  line("device", info.device_path);
  line("baud", std::to_string(info.baud));
  line("scale", std::to_string(info.scale));
  text += RuleLines(info.rule);
  line("receptions", std::to_string(counts.receptions));
  line("whole", std::to_string(counts.whole));
  line("failed", std::to_string(counts.receptions - counts.whole));
  line("bytes", std::to_string(counts.bytes));
  line("outages", std::to_string(counts.outages));
  line("outage_seconds", SecondsText(counts.outage_ms));
  if (info.publishing) {
    line("published", std::to_string(counts.published));
    line("publish_dropped", std::to_string(counts.publish_dropped));
  }
  if (!error.empty()) line("error", error);
  return text;
}

std::string PictureName(uint64_t index) {
  std::string digits = std::to_string(index);
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return digits + ".pgm";
}

}  // namespace

std::unique_ptr<Recorder> Recorder::Start(const std::string& dir, const SessionInfo& info,
                                          std::string* error, size_t max_waiting_pixel_bytes) {
  std::string reason;
  if (!MakeFolders(dir, &reason)) {
    *error = "cannot make the record folder " + dir + ": " + reason;
    return nullptr;
  }
  fs::path made;
  if (!MakeNewFolder(PathIn(dir, SessionFolderName(info.start)), &made, &reason)) {
    *error = "cannot make the session folder " + made.string() + ": " + reason;
    return nullptr;
  }
  const std::string folder = made.string();

  const std::string measures_path = PathIn(folder, kMeasuresFileName);
  const std::string header = MeasuresHeaderLine();
  UniqueFile measures = CreateNewFile(measures_path, &reason);
  if (!measures.Valid() || !WriteAll(measures.Get(), header, &reason)) {
    *error = "cannot write " + measures_path + ": " + reason;
    return nullptr;
  }
  if (!ReplaceFile(PathIn(folder, kSessionFile), SessionText(info, "", Counts{}, ""), &reason)) {
    *error = "cannot write " + PathIn(folder, kSessionFile) + ": " + reason;
    return nullptr;
  }

  std::unique_ptr<Recorder> recorder(new Recorder(
      folder, info, std::move(measures), header.size(), max_waiting_pixel_bytes));
  try {
    recorder->writer_ = std::thread(&Recorder::RunWriter, recorder.get());
  } catch (const std::system_error& failure) {
    recorder->finished_ = true;  // nothing to write at the end: no thread ran
    *error = "cannot start the writer of " + folder + ": " + failure.code().message();
    return nullptr;
  }
  return recorder;
}

Recorder::Recorder(std::string folder, const SessionInfo& info, UniqueFile measures,
                   uintmax_t measures_size, size_t max_waiting_pixel_bytes)
    : folder_(std::move(folder)),
      info_(info),
      measures_(std::move(measures)),
      measures_size_(measures_size),
      max_waiting_pixel_bytes_(max_waiting_pixel_bytes) {}

Recorder::~Recorder() { Finish(std::chrono::system_clock::now()); }

const std::string& Recorder::Folder() const { return folder_; }

void Recorder::Add(ReceptionRecord record) {
  if (finished_) return;
  if (!HasPicture(record)) record.pixels = {};  // no use in carrying them to the writer
  const size_t pixel_bytes = record.pixels.size();

  std::unique_lock<std::mutex> lock(mutex_);
  Entry entry{++counts_.receptions, std::move(record)};
  if (entry.record.whole) ++counts_.whole;
  counts_.bytes += entry.record.bytes;
  if (stopped_) return;
  room_made_.wait(lock, [&] {
    return stopped_ || waiting_pixel_bytes_ == 0 ||
           waiting_pixel_bytes_ + pixel_bytes <= max_waiting_pixel_bytes_;
  });
  if (stopped_) return;
  waiting_pixel_bytes_ += pixel_bytes;
  waiting_.push_back(std::move(entry));
  work_ready_.notify_one();
}

void Recorder::CountOutage(int64_t duration_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++counts_.outages;
  counts_.outage_ms += std::max<int64_t>(duration_ms, 0);
}

void Recorder::CountPublished(uint64_t published, uint64_t dropped) {
  std::lock_guard<std::mutex> lock(mutex_);
  counts_.published = published;
  counts_.publish_dropped = dropped;
}

std::string Recorder::TakeError() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!stopped_ || error_taken_) return "";
  error_taken_ = true;
  return error_;
}

void Recorder::Finish(std::chrono::system_clock::time_point end) {
  if (finished_) return;
  finished_ = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  work_ready_.notify_one();
  if (writer_.joinable()) writer_.join();
  measures_.Reset();
  // The writer is gone: the state is the caller's alone now. A failure here has
  // nowhere left to be reported, and the files written before stay as they are.
  std::string ignored;
  ReplaceFile(PathIn(folder_, kSessionFile),
              SessionText(info_, IsoUtcMillis(end), counts_, error_),
              &ignored);
}

void Recorder::RunWriter() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
    if (waiting_.empty()) return;  // ending, and everything is written
    const Entry entry = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    std::string reason;
    const bool written = WriteEntry(entry, &reason);
    lock.lock();
    waiting_pixel_bytes_ -= entry.record.pixels.size();
    if (!written) {
      stopped_ = true;
      error_ = std::move(reason);
      waiting_.clear();  // recording has stopped: these will never be written
      waiting_pixel_bytes_ = 0;
    }
    room_made_.notify_all();
  }
}

bool Recorder::WriteEntry(const Entry& entry, std::string* error) {
  // The picture goes first, so that a reader following measures.csv finds the
  // picture of every whole row already there.
  bool picture_made = false;
  if (!WritePicture(entry, &picture_made, error)) return false;
  if (WriteRow(entry, error)) return true;
  // Without its row the picture would belong to no reception of the folder.
  std::error_code ignored;
  if (picture_made) fs::remove(PathIn(folder_, PictureName(entry.index)), ignored);
  return false;
}

bool Recorder::WritePicture(const Entry& entry, bool* made, std::string* error) {
  const ReceptionRecord& record = entry.record;
  if (!HasPicture(record)) return true;
  const std::string file = PictureFile(record);
  // Whatever already has the name is left alone, and the recording stops.
  *made = WriteNewFile(PathIn(folder_, PictureName(entry.index)), file, error);
  return *made;
}

bool Recorder::WriteRow(const Entry& entry, std::string* error) {
  const std::string row = MeasuresRowLine(MeasuresRowFields(entry.index, entry.record));
  const std::string path = PathIn(folder_, kMeasuresFileName);
  if (!WriteAll(measures_.Get(), row, error)) {
    // Cut a partly written row away, so that the file still ends with a whole row.
    // Should that fail too, the write's reason is still the one worth telling.
    std::error_code ignored;
    fs::resize_file(path, measures_size_, ignored);
    return false;
  }
  measures_size_ += row.size();
  // Writes into a file whose folder was removed succeed, but land nowhere: see to it
  // that the file can still be found.
  std::error_code code;
  if (!fs::exists(path, code)) {
    *error = std::generic_category().message(ENOENT);
    return false;
  }
  return true;
}

}  // namespace gris
