#include "record/recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "record/measure_row.h"
#include "record/time_text.h"

namespace gris {
namespace {

constexpr const char* kMeasuresFile = "measures.csv";
constexpr const char* kSessionFile = "session.txt";
// session.txt is written here first and renamed over it, so it is never seen half
// written.
constexpr const char* kSessionTemporaryFile = "session.txt.tmp";
// Past this many "-<n>" suffixes something other than earlier runs is in the way.
constexpr int kMaxFolderSuffix = 10000;

std::string ReasonText(int error_number) {
  return std::generic_category().message(error_number);
}

std::string PathIn(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + '/' + name;
}

bool IsFolder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Makes one folder of the path unless it is one already (a link to a folder counts).
bool MakeOneFolder(const std::string& path, int* reason) {
  if (IsFolder(path)) return true;
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  *reason = errno;
  if (*reason != EEXIST) return false;
  if (IsFolder(path)) return true;  // made meanwhile by someone else
  *reason = ENOTDIR;                // a file of another kind is in the way
  return false;
}

// mkdir -p: every folder of the path, from the top down.
bool MakeFolderWithParents(const std::string& path, int* reason) {
  if (path.empty()) {
    *reason = ENOENT;
    return false;
  }
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (path[slash - 1] == '/') continue;  // "a//b": the same folder again
    if (!MakeOneFolder(path.substr(0, slash), reason)) return false;
  }
  return MakeOneFolder(path, reason);
}

// Makes `base`, or base-2, base-3... when taken. mkdir either makes the folder or
// fails, so two runs started in the same second never share one.
bool MakeNewFolder(const std::string& base, std::string* folder, int* reason) {
  for (int suffix = 1; suffix <= kMaxFolderSuffix; ++suffix) {
    *folder = suffix == 1 ? base : base + '-' + std::to_string(suffix);
    if (::mkdir(folder->c_str(), 0777) == 0) return true;
    *reason = errno;
    if (*reason != EEXIST) return false;
  }
  return false;
}

// Writes all of `size` bytes, through short writes and interruptions.
bool WriteAll(int fd, const void* data, size_t size, int* reason) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      *reason = errno;
      return false;
    }
    if (written == 0) {  // not a thing a regular file does; never loop on it
      *reason = EIO;
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Closes the descriptor, reporting the failure some file systems only give here.
bool Close(UniqueFd file, int* reason) {
  if (::close(file.Release()) == 0) return true;
  *reason = errno;
  return false;
}

// Creates `path`, which must not exist, with `size` bytes of `data`; removes it again
// when writing them fails (but never a file that was there before).
bool WriteNewFile(const std::string& path, const void* data, size_t size, int* reason) {
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!file.Valid()) {
    *reason = errno;
    return false;
  }
  if (WriteAll(file.Get(), data, size, reason) && Close(std::move(file), reason)) return true;
  ::unlink(path.c_str());
  return false;
}

// Replaces session.txt as a whole: a reader sees the old file or the new one.
bool WriteSessionFile(const std::string& folder, const std::string& text, int* reason) {
  const std::string temporary = PathIn(folder, kSessionTemporaryFile);
  ::unlink(temporary.c_str());  // left by a run that ended half way, if any
  if (!WriteNewFile(temporary, text.data(), text.size(), reason)) return false;
  if (::rename(temporary.c_str(), PathIn(folder, kSessionFile).c_str()) == 0) return true;
  *reason = errno;
  ::unlink(temporary.c_str());
  return false;
}

std::string SessionText(const SessionInfo& info, const std::string& end,
                        uint64_t receptions, uint64_t whole, uint64_t bytes,
                        const std::string& error) {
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
  line("receptions", std::to_string(receptions));
  line("whole", std::to_string(whole));
  line("failed", std::to_string(receptions - whole));
  line("bytes", std::to_string(bytes));
  if (!error.empty()) line("error", error);
  return text;
}

std::string PictureName(uint64_t index) {
  std::string digits = std::to_string(index);
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return digits + ".pgm";
}

// A picture file is kept for a whole frame that has pixels, all of them.
bool HasPicture(const ReceptionRecord& record) {
  const size_t pixel_count = size_t{record.width} * record.height;
  return record.whole && pixel_count > 0 && record.pixels.size() == pixel_count;
}

std::string MeasuresRow(uint64_t index, const ReceptionRecord& record) {
  std::string row = std::to_string(index);
  row += ',' + IsoUtcMillis(record.time);
  row += ',';
  if (record.header_received) row += std::to_string(record.width);
  row += ',';
  if (record.header_received) row += std::to_string(record.height);
  row += ',' + std::to_string(record.bytes);
  row += record.whole ? ",1," : ",0,";
  row += record.measure_fields;
  row += '\n';
  return row;
}

}  // namespace

std::unique_ptr<Recorder> Recorder::Start(const std::string& dir, const SessionInfo& info,
                                          std::string* error, size_t max_waiting_pixel_bytes) {
  int reason = 0;
  if (!MakeFolderWithParents(dir, &reason)) {
    *error = "cannot make the record folder " + dir + ": " + ReasonText(reason);
    return nullptr;
  }
  std::string folder;
  const std::string base = PathIn(dir, SessionFolderName(info.start));
  if (!MakeNewFolder(base, &folder, &reason)) {
    *error = "cannot make the session folder " + folder + ": " + ReasonText(reason);
    return nullptr;
  }

  const std::string measures_path = PathIn(folder, kMeasuresFile);
  const std::string header = std::string("index,time,width,height,bytes,whole,") +
                             kMeasureColumns + '\n';
  UniqueFd measures(
      ::open(measures_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!measures.Valid()) reason = errno;
  if (!measures.Valid() || !WriteAll(measures.Get(), header.data(), header.size(), &reason)) {
    *error = "cannot write " + measures_path + ": " + ReasonText(reason);
    return nullptr;
  }
  if (!WriteSessionFile(folder, SessionText(info, "", 0, 0, 0, ""), &reason)) {
    *error = "cannot write " + PathIn(folder, kSessionFile) + ": " + ReasonText(reason);
    return nullptr;
  }

  std::unique_ptr<Recorder> recorder(new Recorder(
      folder, info, std::move(measures), static_cast<off_t>(header.size()),
      max_waiting_pixel_bytes));
  try {
    recorder->writer_ = std::thread(&Recorder::RunWriter, recorder.get());
  } catch (const std::system_error& failure) {
    recorder->finished_ = true;  // nothing to write at the end: no thread ran
    *error = "cannot start the writer of " + folder + ": " + failure.code().message();
    return nullptr;
  }
  return recorder;
}

Recorder::Recorder(std::string folder, const SessionInfo& info, UniqueFd measures,
                   off_t measures_size, size_t max_waiting_pixel_bytes)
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
  int ignored = 0;
  WriteSessionFile(folder_,
                   SessionText(info_, IsoUtcMillis(end), counts_.receptions, counts_.whole,
                               counts_.bytes, error_),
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
    int reason = 0;
    const bool written = WriteEntry(entry, &reason);
    lock.lock();
    waiting_pixel_bytes_ -= entry.record.pixels.size();
    if (!written) {
      stopped_ = true;
      error_ = ReasonText(reason);
      waiting_.clear();  // recording has stopped: these will never be written
      waiting_pixel_bytes_ = 0;
    }
    room_made_.notify_all();
  }
}

bool Recorder::WriteEntry(const Entry& entry, int* reason) {
  // The picture goes first, so that a reader following measures.csv finds the
  // picture of every whole row already there.
  bool picture_made = false;
  if (!WritePicture(entry, &picture_made, reason)) return false;
  if (WriteRow(entry, reason)) return true;
  // Without its row the picture would belong to no reception of the folder.
  if (picture_made) ::unlink(PathIn(folder_, PictureName(entry.index)).c_str());
  return false;
}

bool Recorder::WritePicture(const Entry& entry, bool* made, int* reason) {
  const ReceptionRecord& record = entry.record;
  if (!HasPicture(record)) return true;
  std::string file = "P5\n" + std::to_string(record.width) + ' ' +
                     std::to_string(record.height) + "\n255\n";
  file.append(record.pixels.begin(), record.pixels.end());
  // O_EXCL: whatever already has the name is left alone, and the recording stops.
  *made = WriteNewFile(PathIn(folder_, PictureName(entry.index)), file.data(), file.size(),
                       reason);
  return *made;
}

bool Recorder::WriteRow(const Entry& entry, int* reason) {
  const std::string row = MeasuresRow(entry.index, entry.record);
  if (!WriteAll(measures_.Get(), row.data(), row.size(), reason)) {
    // Cut a partly written row away, so that the file still ends with a whole row.
    // Should that fail too, the write's reason is still the one worth telling.
    if (::ftruncate(measures_.Get(), measures_size_) != 0) return false;
    return false;
  }
  measures_size_ += static_cast<off_t>(row.size());
  // Writes into a file whose folder was removed succeed, but land nowhere: see to it
  // that the file still has a name.
  struct stat status {};
  if (::fstat(measures_.Get(), &status) == 0 && status.st_nlink == 0) {
    *reason = ENOENT;
    return false;
  }
  return true;
}

}  // namespace gris
