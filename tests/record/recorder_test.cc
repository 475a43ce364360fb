/*
 * Records made-up receptions into a temporary folder and compares the files left there, byte for
 * byte, with texts and pictures built by the helpers below. A test starts a Recorder, passes it
 * receptions with Add, and ends it with Finish or by destroying it. Files may lag behind Add, so a
 * test that looks before the end polls with Eventually. Failures are provoked with a name already
 * taken, a limit on file size or a removed folder; they must be told once by TakeError, stop
 * further rows and pictures, and leave the earlier ones intact.
 */
#include "record/recorder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace gris {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// 2026-12-15T08:41:02Z in seconds since 1970, worked by hand (day 20802) and checked
// with `date -u -d @1797324062`.
constexpr int64_t kStartSecond = 1797324062;

system_clock::time_point AtMillis(int64_t millis) {
  // The explicit cast lets this compile whatever tick system_clock has; milliseconds convert
  // implicitly only to a tick that divides them exactly.
  return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
      std::chrono::milliseconds(millis)));
}

// `millis` milliseconds after 2026-12-15T08:41:02.000Z.
system_clock::time_point AfterStart(int64_t millis) {
  return AtMillis(kStartSecond * 1000 + millis);
}

// "2026-12-15" from the calendar of <chrono>, independently of the recorder's own text.
std::string UtcDate(system_clock::time_point t) {
  // floor rounds towards the earlier day, and system_clock counts from 1970 in UTC, so the result
  // does not depend on the machine's time zone.
  const std::chrono::year_month_day date(std::chrono::floor<std::chrono::days>(t));
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

// Every value set here reappears as a line of SessionText, so the two must be changed together.
// The 123 ms of the start show in session.txt as 08:41:02.123Z but are cut from the folder name.
SessionInfo TestSession() {
  SessionInfo info;
  info.start = AfterStart(123);
  info.port = "COM40";
  info.device_path = "/dev/pts/7";
  info.baud = 115200;
  info.scale = 2;
  info.rule.otsu = true;
  info.rule.roi = PictureRegion{10, 20, 100, 80};
  info.rule.pixel_size = PixelSize{5.5, 4.75};
  return info;
}

// The first six columns come from the reception itself; the rest are the place of measure_fields,
// which the tests expect to find in the row exactly as given, whatever number of fields it holds.
const char kHeader[] =
    "index,time,width,height,bytes,whole,gx,gy,surf,i1,i2,angle_rad,angle_deg,major,minor,"
    "long_axis_deg,eccentricity,threshold,beam_x,beam_y,beam_major,beam_minor,beam_angle_deg,"
    "beam_background,beam_iterations,beam_x_um,beam_y_um,beam_major_um,beam_minor_um\n";
const char kFolderName[] = "2026-12-15T08-41-02Z";

// The byte count is derived from the pixels, so it must be read before they are moved into the
// record. The largest frame used here, 255 x 255, has 65025 bytes and still fits the 16 bits.
ReceptionRecord Whole(int64_t millis, uint16_t width, uint16_t height,
                      std::vector<uint8_t> pixels, std::string fields) {
  ReceptionRecord record;
  record.time = AfterStart(millis);
  record.whole = true;
  record.header_received = true;
  record.width = width;
  record.height = height;
  record.bytes = static_cast<uint16_t>(pixels.size());
  record.measure_fields = std::move(fields);
  record.pixels = std::move(pixels);
  return record;
}

// The record is left without pixels. With header_received false the width and height are expected
// as empty fields in the row, not as zeros; the byte count is written either way.
ReceptionRecord Failed(int64_t millis, bool header_received, uint16_t width, uint16_t height,
                       uint16_t bytes) {
  ReceptionRecord record;
  record.time = AfterStart(millis);
  record.header_received = header_received;
  record.width = width;
  record.height = height;
  record.bytes = bytes;
  record.measure_fields = ",,,,,,,,,,";
  return record;
}

// A file that cannot be opened reads as an empty text instead of throwing, so the function can be
// polled before the file is there, and a missing file fails a comparison with any text that is not
// empty.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  if (file) text << file.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  // The stream is a temporary, so the file is flushed and closed when this statement ends and can
  // be used on the next line.
  std::ofstream(path, std::ios::binary) << text;
}

bool Exists(const std::string& path) {
  struct stat status {};
  // lstat looks at the name itself and does not follow links, so a link whose target is gone still
  // counts as existing.
  return ::lstat(path.c_str(), &status) == 0;
}

// A directory is listed in no set order; the set makes the comparison independent of it. Comparing
// whole sets also catches files that should not be there, such as a leftover temporary one.
std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A binary PGM is a text header followed directly by one byte per pixel, row after row, with
// nothing after the last. A 3 x 2 picture has 11 bytes of header and 6 of pixels, 17 in all.
std::string Pgm(int width, int height, const std::vector<uint8_t>& pixels) {
  std::string file = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  file.append(pixels.begin(), pixels.end());
  return file;
}

// session.txt as it must read, written out in full.
std::string SessionText(const std::string& end, int receptions, int whole, int failed,
                        int bytes, const std::string& error = "", int outages = 0,
                        const std::string& outage_seconds = "0.000") {
  std::ostringstream text;
  text << "start = 2026-12-15T08:41:02.123Z\n"
       << "end = " << end << "\n"
       << "port = COM40\n"
       << "device = /dev/pts/7\n"
       << "baud = 115200\n"
       << "scale = 2\n"
       << "threshold = otsu\n"
       << "roi = 10,20,100,80\n"
       << "pixel_size_um = 5.5x4.75\n"
       << "receptions = " << receptions << "\n"
       << "whole = " << whole << "\n"
       << "failed = " << failed << "\n"
       << "bytes = " << bytes << "\n"
       << "outages = " << outages << "\n"
       << "outage_seconds = " << outage_seconds << "\n";
  // The error line stands only in the file of a recording that failed, after all the others.
  if (!error.empty()) text << "error = " << error << "\n";
  return text.str();
}

// Waits (10 s at most, far more than ever needed) until `done` holds.
bool Eventually(const std::function<bool()>& done) {
  // The steady clock keeps the limit right if the system time is changed. The condition is tried
  // again after the last sleep and before the deadline is looked at, so a late success still
  // counts.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Gives each test a folder of its own, root_, which is removed with everything in it afterwards.
// Recordings can then share the same start second without meeting those of another test.
class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "gris_record_XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so it needs a modifiable string;
    // afterwards pattern holds the real path.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // The overload with an error code keeps a failed clean-up from throwing out of TearDown.
    fs::remove_all(root_, ignored);
  }

  std::unique_ptr<Recorder> StartIn(const std::string& dir) {
    std::string error;
    auto recorder = Recorder::Start(dir, TestSession(), &error);
    // ASSERT_NE cannot be used in a function that returns a value, so a failed start is reported
    // here but still returns null. The caller must check the pointer before using it.
    EXPECT_NE(recorder, nullptr) << error;
    EXPECT_EQ(error, "");
    return recorder;
  }

  std::string root_;
};

TEST_F(RecorderTest, StartMakesTheSessionFolderWithItsFirstFiles) {
  auto recorder = StartIn(root_);
  ASSERT_NE(recorder, nullptr);
  const std::string folder = root_ + "/" + kFolderName;
  EXPECT_EQ(recorder->Folder(), folder);
  EXPECT_EQ(NamesIn(folder), (std::set<std::string>{"measures.csv", "session.txt"}));
  EXPECT_EQ(ReadFile(folder + "/measures.csv"), kHeader);
  // session.txt exists from the start, with an empty end and all counts at zero.
  EXPECT_EQ(ReadFile(folder + "/session.txt"), SessionText("", 0, 0, 0, 0));
}

TEST_F(RecorderTest, FolderOfTheSameSecondGetsASuffix) {
  auto first = StartIn(root_);
  auto second = StartIn(root_);
  // The trailing slash must lead to the same folder, so this third recording meets both earlier
  // ones and becomes -3.
  auto third = StartIn(root_ + "/");
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->Folder(), root_ + "/" + kFolderName);
  EXPECT_EQ(second->Folder(), root_ + "/" + kFolderName + "-2");
  EXPECT_EQ(third->Folder(), root_ + "/" + kFolderName + "-3");
  // The earlier runs' files are their own.
  third->Add(Failed(1000, false, 0, 0, 0));
  third->Finish(AfterStart(2000));
  EXPECT_EQ(ReadFile(first->Folder() + "/measures.csv"), kHeader);
  EXPECT_EQ(ReadFile(second->Folder() + "/measures.csv"), kHeader);
}

TEST_F(RecorderTest, MissingRecordFolderIsMadeWithItsParents) {
  auto recorder = StartIn(root_ + "/runs/bench//today/");
  ASSERT_NE(recorder, nullptr);
  // The path is kept as it was given, double slash included; only the slash before the folder name
  // is not added a second time.
  EXPECT_EQ(recorder->Folder(), root_ + "/runs/bench//today/" + kFolderName);
  EXPECT_EQ(ReadFile(recorder->Folder() + "/measures.csv"), kHeader);
}

TEST_F(RecorderTest, FolderThatCannotBeMadeIsAnErrorNamingIt) {
  WriteFile(root_ + "/plain", "a file, not a folder\n");
  struct Case {
    std::string dir;
    std::string error;
  };
  // A plain mkdir on an existing file would answer "File exists"; the first case demands the
  // message that the name is not a directory. The others differ in how many parents are missing
  // below that file.
  const Case cases[] = {
      {root_ + "/plain", "cannot make the record folder " + root_ + "/plain: Not a directory"},
      {root_ + "/plain/runs",
       "cannot make the record folder " + root_ + "/plain/runs: Not a directory"},
      {root_ + "/plain/runs/today",
       "cannot make the record folder " + root_ + "/plain/runs/today: Not a directory"},
      {"", "cannot make the record folder : No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    std::string error;
    EXPECT_EQ(Recorder::Start(c.dir, TestSession(), &error), nullptr);
    EXPECT_EQ(error, c.error);
  }
  EXPECT_EQ(NamesIn(root_), std::set<std::string>{"plain"});
}

TEST_F(RecorderTest, FilesAfterWholeAndFailedReceptions) {
  auto recorder = StartIn(root_);
  ASSERT_NE(recorder, nullptr);
  const std::vector<uint8_t> pixels = {0, 1, 2, 253, 254, 255};
  recorder->Add(Whole(1250, 3, 2, pixels, "1,0.5,6,0.25,0.125,0,0"));
  recorder->Add(Failed(2000, true, 4, 4, 9));
  recorder->Add(Failed(2500, false, 0, 0, 0));
  // A whole frame of width zero has no pixels. It still takes index 4 and a row, but gets no
  // picture, so the next picture is 000005.pgm: pictures carry the index of their row, not a count
  // of their own.
  recorder->Add(Whole(3001, 0, 5, {}, "0,0,0,0,0,0,0"));
  recorder->Add(Whole(59999, 1, 1, {7}, "0,0,1,0,0,-0,-0,0,0,0,0"));
  recorder->Finish(AfterStart(120000));
  EXPECT_EQ(recorder->TakeError(), "");

  const std::string folder = recorder->Folder();
  EXPECT_EQ(ReadFile(folder + "/measures.csv"),
            std::string(kHeader) +
                "1,2026-12-15T08:41:03.250Z,3,2,6,1,1,0.5,6,0.25,0.125,0,0\n"
                "2,2026-12-15T08:41:04.000Z,4,4,9,0,,,,,,,,,,,\n"
                "3,2026-12-15T08:41:04.500Z,,,0,0,,,,,,,,,,,\n"
                "4,2026-12-15T08:41:05.001Z,0,5,0,1,0,0,0,0,0,0,0\n"
                "5,2026-12-15T08:42:01.999Z,1,1,1,1,0,0,1,0,0,-0,-0,0,0,0,0\n");
  // The length is given because the first pixel is a zero byte, at which a string made from the
  // bare literal would end.
  EXPECT_EQ(ReadFile(folder + "/000001.pgm"),
            std::string("P5\n3 2\n255\n\x00\x01\x02\xfd\xfe\xff", 17));
  EXPECT_EQ(ReadFile(folder + "/000005.pgm"), std::string("P5\n1 1\n255\n\x07", 12));
  // No picture for a failed reception, nor for a whole frame without pixels; no
  // temporary file left behind.
  EXPECT_EQ(NamesIn(folder), (std::set<std::string>{"000001.pgm", "000005.pgm",
                                                    "measures.csv", "session.txt"}));
  // The bytes of failed receptions count too: 6 + 9 + 0 + 0 + 1 = 16.
  EXPECT_EQ(ReadFile(folder + "/session.txt"),
            SessionText("2026-12-15T08:43:02.000Z", 5, 3, 2, 16));
}

TEST_F(RecorderTest, OutagesAreCountedInSessionTxtAndNowhereElse) {
  auto recorder = StartIn(root_);
  ASSERT_NE(recorder, nullptr);
  recorder->Add(Failed(2000, true, 4, 4, 9));
  // Outages are given in milliseconds and summed: 12034 + 7 = 12041, written as 12.041 seconds.
  recorder->CountOutage(12034);
  recorder->CountOutage(7);
  recorder->Finish(AfterStart(60000));
  const std::string folder = recorder->Folder();
  EXPECT_EQ(ReadFile(folder + "/measures.csv"),
            std::string(kHeader) + "1,2026-12-15T08:41:04.000Z,4,4,9,0,,,,,,,,,,,\n");
  EXPECT_EQ(ReadFile(folder + "/session.txt"),
            SessionText("2026-12-15T08:42:02.000Z", 1, 0, 1, 9, "", 2, "12.041"));
}

TEST_F(RecorderTest, RowsAndPicturesReachTheFilesBeforeFinish) {
  auto recorder = StartIn(root_);
  ASSERT_NE(recorder, nullptr);
  const std::string measures = recorder->Folder() + "/measures.csv";
  recorder->Add(Failed(1000, true, 2, 2, 3));
  const std::string one_row = std::string(kHeader) + "1,2026-12-15T08:41:03.000Z,2,2,3,0,,,,,,,,,,,\n";
  EXPECT_TRUE(Eventually([&] { return ReadFile(measures) == one_row; })) << ReadFile(measures);

  recorder->Add(Whole(1500, 2, 1, {9, 8}, "0,0,0,0,0,0,0"));
  const std::string two_rows = one_row + "2,2026-12-15T08:41:03.500Z,2,1,2,1,0,0,0,0,0,0,0\n";
  EXPECT_TRUE(Eventually([&] { return ReadFile(measures) == two_rows; }))
      << ReadFile(measures);
  // There is no waiting here: once a row can be read, its picture must already be complete.
  // Writing the row before the picture would make this check fail now and then.
  EXPECT_EQ(ReadFile(recorder->Folder() + "/000002.pgm"), Pgm(2, 1, {9, 8}));
}

TEST_F(RecorderTest, ManyFullFramesArriveWholeAndInOrder) {
  const auto frame_pixels = [](int frame) {
    std::vector<uint8_t> pixels(255 * 255);
    for (size_t i = 0; i < pixels.size(); ++i) {
      // Each frame shifts the pattern by 13, so pixel 0 is 13 in frame 1 and 26 in frame 2. It
      // repeats only after 256 frames, so swapped or mixed neighbours are noticed.
      pixels[i] = static_cast<uint8_t>((i * 7 + static_cast<size_t>(frame) * 13) % 256);
    }
    return pixels;
  };
  struct Case {
    const char* what;
    size_t max_waiting_pixel_bytes;
    int frames;
  };
  // 1100 frames of 65025 bytes are 71527500 bytes, while 64 MiB holds 1032 such frames.
  const Case cases[] = {
      // More than the 64 MiB that may wait: Add may have to wait for room.
      {"the program's room", Recorder::kMaxWaitingPixelBytes, 1100},
      // Room for one frame: Add waits at nearly every frame, and must drop none.
      {"room for one frame", 255 * 255, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = root_ + "/" + std::to_string(c.frames);
    std::string error;
    auto recorder = Recorder::Start(dir, TestSession(), &error, c.max_waiting_pixel_bytes);
    ASSERT_NE(recorder, nullptr) << error;
    for (int frame = 1; frame <= c.frames; ++frame) {
      // The frame number serves as the time in milliseconds and as the first measure field, so
      // each row can be matched to its picture.
      recorder->Add(
          Whole(frame, 255, 255, frame_pixels(frame), std::to_string(frame) + ",,,,,,,,,,"));
    }
    recorder->Finish(AfterStart(c.frames + 1));
    EXPECT_EQ(recorder->TakeError(), "");

    std::istringstream rows(ReadFile(recorder->Folder() + "/measures.csv"));
    std::string row;
    std::getline(rows, row);
    for (int frame = 1; frame <= c.frames; ++frame) {
      ASSERT_TRUE(std::getline(rows, row)) << "row " << frame << " missing";
      ASSERT_EQ(row.substr(0, row.find(',') + 1), std::to_string(frame) + ",");
      // The first ",255," is the width. In row 255 the index comes first, with no comma before it,
      // so the search does not stop there.
      ASSERT_EQ(row.substr(row.find(",255,")),
                ",255,255,65025,1," + std::to_string(frame) + ",,,,,,,,,,")
          << row;
      char name[16];
      std::snprintf(name, sizeof name, "/%06d.pgm", frame);
      ASSERT_EQ(ReadFile(recorder->Folder() + name), Pgm(255, 255, frame_pixels(frame))) << name;
    }
    EXPECT_FALSE(std::getline(rows, row)) << "extra row " << row;
    char end[32];
    // Finish is given one millisecond more than the last frame: 1101 ms after 08:41:02 gives
    // 03.101, and 301 ms gives 02.301.
    std::snprintf(end, sizeof end, "2026-12-15T08:41:%02d.%03dZ", 2 + (c.frames + 1) / 1000,
                  (c.frames + 1) % 1000);
    EXPECT_EQ(ReadFile(recorder->Folder() + "/session.txt"),
              SessionText(end, c.frames, c.frames, 0, c.frames * 65025));
  }
}

TEST_F(RecorderTest, DestructorFinishesWithTheCurrentTime) {
  std::string folder;
  const auto before = system_clock::now();
  {
    auto recorder = StartIn(root_);
    ASSERT_NE(recorder, nullptr);
    folder = recorder->Folder();
    // Finish is not called; leaving this scope destroys the recorder, which must write what is
    // waiting and set the end itself.
    recorder->Add(Whole(1000, 1, 2, {5, 6}, "0,0,0,0,0,0,0"));
  }
  const auto after = system_clock::now();
  const std::string text = ReadFile(folder + "/session.txt");
  const size_t end_at = text.find("end = ") + 6;
  const std::string end = text.substr(end_at, text.find('\n', end_at) - end_at);
  EXPECT_TRUE(std::regex_match(end, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
      << end;
  // The UTC day of the test: the day before or after it when run across midnight.
  EXPECT_TRUE(end.substr(0, 10) == UtcDate(before) || end.substr(0, 10) == UtcDate(after))
      << end;
  // The end cannot be known beforehand, so the one found in the file is put into the expected text
  // and everything else is compared exactly.
  EXPECT_EQ(text, SessionText(end, 1, 1, 0, 2));
  EXPECT_EQ(ReadFile(folder + "/000001.pgm"), Pgm(1, 2, {5, 6}));
}

// A row of a failed reception with a header, as measures.csv must hold it.
std::string FailedRow(int index, int64_t millis_after_start_second) {
  char time[32];
  // The seconds are not carried into minutes, so this holds only below 58000 ms. For 1000 ms it
  // gives 08:41:03.000Z.
  std::snprintf(time, sizeof time, "2026-12-15T08:41:%02d.%03dZ",
                static_cast<int>(2 + millis_after_start_second / 1000),
                static_cast<int>(millis_after_start_second % 1000));
  return std::to_string(index) + "," + time + ",4,4,9,0,,,,,,,,,,,\n";
}

TEST_F(RecorderTest, PictureNameTakenStopsTheRecordingWithoutTouchingIt) {
  auto recorder = StartIn(root_);
  ASSERT_NE(recorder, nullptr);
  const std::string folder = recorder->Folder();
  // Whatever holds the next picture's name is never written through nor replaced:
  // here a link to a device that would take any write.
  ASSERT_EQ(::symlink("/dev/full", (folder + "/000002.pgm").c_str()), 0);

  recorder->Add(Whole(1000, 2, 2, {1, 2, 3, 4}, "0,0,0,0,0,0,0"));
  recorder->Add(Whole(1100, 2, 2, {5, 6, 7, 8}, "0,0,0,0,0,0,0"));
  std::string error;
  EXPECT_TRUE(Eventually([&] {
    error = recorder->TakeError();
    return !error.empty();
  }));
  // This is the system's text for a name already in use, which exclusive creation gives for a link
  // as well, whatever it points to.
  EXPECT_EQ(error, "File exists");
  EXPECT_EQ(recorder->TakeError(), "");  // told once

  recorder->Add(Failed(1200, true, 4, 4, 9));
  recorder->Add(Whole(1300, 1, 1, {9}, "0,0,0,0,0,0,0"));
  recorder->Finish(AfterStart(5000));
  EXPECT_EQ(recorder->TakeError(), "");

  // Reception 2 has no row either, since its picture could not be made, and nothing after it is
  // written.
  EXPECT_EQ(ReadFile(folder + "/measures.csv"),
            std::string(kHeader) + "1,2026-12-15T08:41:03.000Z,2,2,4,1,0,0,0,0,0,0,0\n");
  EXPECT_EQ(ReadFile(folder + "/000001.pgm"), Pgm(2, 2, {1, 2, 3, 4}));
  EXPECT_EQ(fs::read_symlink(folder + "/000002.pgm"), "/dev/full");
  EXPECT_EQ(NamesIn(folder), (std::set<std::string>{"000001.pgm", "000002.pgm",
                                                    "measures.csv", "session.txt"}));
  // Counting goes on after the failure: all four receptions and their 18 bytes are in session.txt,
  // although measures.csv stops at the first.
  EXPECT_EQ(ReadFile(folder + "/session.txt"),
            SessionText("2026-12-15T08:41:07.000Z", 4, 3, 1, 4 + 4 + 9 + 1, "File exists"));
}

// Runs `body` in a child process whose files may not grow past `limit` bytes, with
// SIGXFSZ ignored as gris ignores it, so that write() fails with EFBIG. Gives back
// what the body returned.
std::string RunWithFileSizeLimit(rlim_t limit, const std::function<std::string()>& body) {
  // The limit holds for a whole process and would hinder the other tests, hence the child. A
  // failed expectation inside the child would not reach the parent's results, so the answer comes
  // back as text through this pipe.
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit file_size {};
    ::getrlimit(RLIMIT_FSIZE, &file_size);
    // Only the soft limit is lowered; the hard one stays as getrlimit gave it.
    file_size.rlim_cur = limit;
    // _exit leaves the child without running the exit handlers or flushing the buffers it
    // inherited from the test program. Status 2 means the limit could not be set, 3 that the
    // answer was not fully sent.
    if (::setrlimit(RLIMIT_FSIZE, &file_size) != 0) ::_exit(2);
    const std::string answer = body();
    const bool sent =
        ::write(pipe_ends[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    ::_exit(sent ? 0 : 3);
  }
  ::close(pipe_ends[1]);
  std::string answer;
  char buffer[256];
  ssize_t got;
  // Reading ends when no process holds the write end any more, which is why the parent closes its
  // own copy first; otherwise it would wait here for ever.
  while ((got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0) {
    answer.append(buffer, static_cast<size_t>(got));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return answer;
}

// What a child recording gives back: the folder, then TakeError asked twice after Finish.
std::string RecordInChild(const std::string& root,
                          const std::function<void(Recorder&)>& receptions) {
  std::string error;
  auto recorder = Recorder::Start(root, TestSession(), &error);
  if (!recorder) return "start failed: " + error;
  receptions(*recorder);
  recorder->Finish(AfterStart(60000));
  // The first answer is kept in a variable because the order in which the operands of + are
  // evaluated is not fixed, and the two calls must not change places.
  const std::string first = recorder->TakeError();
  return recorder->Folder() + "|" + first + "|" + recorder->TakeError();
}

TEST_F(RecorderTest, RowCutShortByAFullFileIsRemovedAndRecordingStops) {
  std::string five_rows = kHeader;
  for (int index = 1; index <= 5; ++index) five_rows += FailedRow(index, 1000);
  // Room for five rows and ten bytes of the sixth, which is then cut away; its
  // picture (15 bytes, within the limit) goes with it.
  const std::string answer = RunWithFileSizeLimit(five_rows.size() + 10, [&] {
    return RecordInChild(root_, [](Recorder& recorder) {
      for (int index = 1; index <= 5; ++index) recorder.Add(Failed(1000, true, 4, 4, 9));
      recorder.Add(Whole(1000, 2, 2, {1, 2, 3, 4}, "0,0,0,0,0,0,0"));
      recorder.Add(Failed(1000, true, 4, 4, 9));
      recorder.Add(Whole(1000, 1, 1, {5}, "0,0,0,0,0,0,0"));
    });
  });
  const std::string folder = root_ + "/" + kFolderName;
  ASSERT_EQ(answer, folder + "|File too large|");
  EXPECT_EQ(ReadFile(folder + "/measures.csv"), five_rows);
  EXPECT_EQ(NamesIn(folder), (std::set<std::string>{"measures.csv", "session.txt"}));
  // All eight receptions are counted: six failed with 9 bytes each and two whole with 4 and 1, 59
  // bytes in all.
  EXPECT_EQ(ReadFile(folder + "/session.txt"),
            SessionText("2026-12-15T08:42:02.000Z", 8, 2, 6, 6 * 9 + 4 + 1, "File too large"));
}

TEST_F(RecorderTest, PictureCutShortByAFullFileIsRemovedAndEarlierOnesKept) {
  std::vector<uint8_t> small(100);
  for (size_t i = 0; i < small.size(); ++i) small[i] = static_cast<uint8_t>(i * 3);
  // A 10 x 10 picture fits in 1000 bytes, a 255 x 255 one does not.
  const std::string answer = RunWithFileSizeLimit(1000, [&] {
    return RecordInChild(root_, [&](Recorder& recorder) {
      recorder.Add(Whole(1000, 10, 10, small, "4.5,4.5,100,1,1,0,0"));
      // With its 15 bytes of header this picture would take 65040 bytes. It fails before its row
      // is written, so measures.csv ends with the first reception.
      recorder.Add(Whole(2000, 255, 255, std::vector<uint8_t>(65025, 200), "0,0,0,0,0,0,0"));
      recorder.Add(Failed(3000, true, 4, 4, 9));
    });
  });
  const std::string folder = root_ + "/" + kFolderName;
  ASSERT_EQ(answer, folder + "|File too large|");
  EXPECT_EQ(ReadFile(folder + "/measures.csv"),
            std::string(kHeader) + "1,2026-12-15T08:41:03.000Z,10,10,100,1,4.5,4.5,100,1,1,0,0\n");
  EXPECT_EQ(ReadFile(folder + "/000001.pgm"), Pgm(10, 10, small));
  EXPECT_EQ(NamesIn(folder), (std::set<std::string>{"000001.pgm", "measures.csv", "session.txt"}));
  EXPECT_EQ(ReadFile(folder + "/session.txt"),
            SessionText("2026-12-15T08:42:02.000Z", 3, 2, 1, 100 + 65025 + 9, "File too large"));
}

TEST_F(RecorderTest, SessionFolderRemovedStopsTheRecording) {
  auto recorder = StartIn(root_);
  ASSERT_NE(recorder, nullptr);
  // The system lets an open file be written after its name is gone, so the writes alone would not
  // fail; the recorder has to notice the loss itself.
  fs::remove_all(recorder->Folder());
  // A row written into a file without a name any more would land nowhere.
  recorder->Add(Failed(1000, true, 4, 4, 9));
  std::string error;
  EXPECT_TRUE(Eventually([&] {
    error = recorder->TakeError();
    return !error.empty();
  }));
  EXPECT_EQ(error, "No such file or directory");
  recorder->Add(Whole(2000, 1, 1, {1}, "0,0,0,0,0,0,0"));
  recorder->Finish(AfterStart(3000));
  // Finish cannot write session.txt in the missing folder either, but that must not be told as a
  // second error.
  EXPECT_EQ(recorder->TakeError(), "");
  EXPECT_FALSE(Exists(recorder->Folder()));  // nothing made again
}

}  // namespace
}  // namespace gris
