#include "app/run_observers.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/observer_list.h"
#include "app/serve_observer.h"
#include "display/graphics_surface.h"
#include "picture/moments.h"
#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/fake_platform.h"
#include "support/fake_window.h"
#include "support/port_change.h"

namespace gris {
namespace {

class RunObserversTest : public ::testing::Test {
 protected:
  RunObserversTest() { EXPECT_TRUE(display.OpenDisplay("aide", 3)); }

  FakeConsole console;
  FakeClock clock;
  Settings settings;
  Picture picture;
  GraphicsSurface surface{std::make_unique<FakeWindow>(400, 300)};
  Display display{surface, picture, settings, '.'};
};

TEST_F(RunObserversTest, WithoutAWindowTheMessagesGoToTheConsoleButNotTheProgressCounts) {
  ConsoleLinesObserver observer(console, display);
  // As a reception writes them: progress, then the outcome; then a purge.
  for (const char* text : {"512", "1024", "acquisition reussie 1200 byte recus"}) {
    display.ShowStatusLine(Display::kMessageLine, text);
  }
  display.ShowStatusLine(Display::kResultsLine, "Gx :1; Gy :2");
  observer.AfterReception(ReceptionResult{true, 1200, true, 40, 30});
  display.ShowStatusLine(Display::kMessageLine, "Purge buffer");
  display.ShowStatusLine(Display::kMessageLine, "");
  observer.AfterKey('p');
  // Lines 1 to 3 are not written, nor line 2's size text.
  display.ShowStatusLine(Display::kPortLine, "Port serie : COM3");
  display.ShowStatusLine(Display::kMessageLine, "port serie perdu : COM3");
  display.ShowStatusLine(Display::kMessageLine, "port serie retrouve : COM3");
  observer.AfterPortChange(PortChangeOf(true, false));
  EXPECT_EQ(console.output,
            (std::vector<std::string>{"acquisition reussie 1200 byte recus", "Gx :1; Gy :2",
                                      "Purge buffer", "port serie perdu : COM3",
                                      "port serie retrouve : COM3"}));
}

TEST_F(RunObserversTest, WithAWindowNothingIsWrittenOnTheConsole) {
  // What a run with a window and every other option adds.
  FakeStopSignals stop;
  ObserverList observers;
  observers.Add(std::make_unique<ReadoutObserver>(display, 9600, '.', 10000));
  observers.Add(std::make_unique<LimitsObserver>(5, 20000));
  observers.Add(std::make_unique<StopObserver>(stop));
  display.ShowStatusLine(Display::kMessageLine, "acquisition reussie 4 byte recus");
  observers.AfterReception(ReceptionResult{true, 4, true, 2, 2});
  observers.AfterKey('g');
  EXPECT_TRUE(observers.KeepRunning(11000));
  EXPECT_FALSE(display.StatusLineText(Display::kLinkLine).empty()) << "the readout was shown";
  EXPECT_TRUE(console.output.empty());
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The fields of each line of a CSV text without quoted fields.
std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields(1);
    for (char c : line) {
      if (c == ',') {
        fields.emplace_back();
      } else {
        fields.back() += c;
      }
    }
    rows.push_back(fields);
  }
  return rows;
}

TEST_F(RunObserversTest, EveryReceptionIsRecordedAndTheRecordingEndsWithTheRun) {
  char pattern[] = "/tmp/gris-recording-XXXXXX";
  const std::filesystem::path root = mkdtemp(pattern);
  SessionInfo info;
  info.port = "COM3";
  std::string error;
  std::unique_ptr<Recorder> recorder = Recorder::Start(root.string(), info, &error);
  ASSERT_TRUE(recorder) << error;
  const std::filesystem::path folder = recorder->Folder();
  RecordingObserver observer(std::move(recorder), display, clock);
  ReceptionMeasurer measurer(picture);
  measurer.AddSink(&observer);
  const auto receive = [&](const ReceptionResult& result) {
    measurer.AfterReception(result);
    observer.AfterReception(result);
  };

  picture.Resize(2, 1);
  picture.Pixels[0] = 10;
  picture.Pixels[1] = 200;
  picture.Surf = 1;
  receive(ReceptionResult{true, 2, true, 2, 1});
  receive(ReceptionResult{});  // nothing came: no header, no bytes
  EXPECT_TRUE(observer.KeepRunning(0));
  measurer.RunEnded();
  observer.RunEnded();

  const auto rows = CsvRows(ReadFile(folder / "measures.csv"));
  ASSERT_EQ(rows.size(), 3u);
  // index, time, width, height, bytes, whole, gx, gy, surf, i1, i2, angle_rad, angle_deg,
  // major, minor, long_axis_deg, eccentricity, threshold and the eleven beam columns
  ASSERT_EQ(rows[1].size(), 29u);
  EXPECT_EQ(std::vector<std::string>(rows[1].begin() + 2, rows[1].begin() + 6),
            (std::vector<std::string>{"2", "1", "2", "1"}));
  EXPECT_EQ(rows[1][8], "1") << "the picture's measures";
  ASSERT_EQ(rows[2].size(), 29u);
  EXPECT_EQ(std::vector<std::string>(rows[2].begin() + 2, rows[2].end()),
            (std::vector<std::string>{"", "", "0", "0", "", "", "", "", "", "", "", "", "", "", "", "",
                                      "", "", "", "", "", "", "", "", "", "", ""}));
  EXPECT_EQ(ReadFile(folder / "000001.pgm"), std::string("P5\n2 1\n255\n\x0a\xc8", 13));
  const std::string session = ReadFile(folder / "session.txt");
  EXPECT_NE(session.find("\nend = 2"), std::string::npos) << session;
  EXPECT_NE(session.find("\nreceptions = 2\n"), std::string::npos) << session;
  EXPECT_EQ(display.StatusLineText(Display::kMessageLine), "") << "no recording error";
  std::filesystem::remove_all(root);
}

TEST(LimitsObserver, TheRunEndsAfterItsReceptions) {
  LimitsObserver observer(2, -1);
  EXPECT_TRUE(observer.KeepRunning(10000));
  observer.AfterReception(ReceptionResult{});  // a failed one counts too
  EXPECT_TRUE(observer.KeepRunning(10001));
  observer.AfterReception(ReceptionResult{true, 0, true, 0, 0});
  EXPECT_FALSE(observer.KeepRunning(10002));
}

TEST(LimitsObserver, TheRunEndsAtItsTimeAndTheLoopWakesForIt) {
  LimitsObserver observer(0, 11500);  // 1.5 s from a start at 10 000 ms
  EXPECT_EQ(observer.MsUntilDue(10000), IdleWaiter::kLongestWaitMs);
  EXPECT_EQ(observer.MsUntilDue(11200), 300);
  EXPECT_TRUE(observer.KeepRunning(11499));
  EXPECT_FALSE(observer.KeepRunning(11500));
  EXPECT_EQ(observer.MsUntilDue(11600), 0) << "past the time: no sleep at all";
}

TEST(StopObserver, AStopRequestEndsTheRun) {
  FakeStopSignals stop;
  StopObserver observer(stop);
  EXPECT_TRUE(observer.KeepRunning(10000));
  stop.requested = true;
  EXPECT_FALSE(observer.KeepRunning(10001));
}

TEST_F(RunObserversTest, TheReadoutComesOnLine6OnceASecond) {
  // As a run with --stats and --no-window composes them.
  ObserverList observers;
  observers.Add(std::make_unique<ReadoutObserver>(display, 9600, '.', 10000));
  observers.Add(std::make_unique<ConsoleLinesObserver>(console, display));
  EXPECT_TRUE(observers.KeepRunning(10000));
  EXPECT_EQ(display.StatusLineText(Display::kLinkLine),
            "flux : 0.0 images/s 0.0 ko/s 0 % ligne, echecs 0")
      << "there from the first pass";
  EXPECT_EQ(console.output, std::vector<std::string>{"flux : 0.0 images/s 0.0 ko/s 0 % ligne, echecs 0"});
  EXPECT_EQ(observers.MsUntilDue(10400), 500) << "no later than the longest idle wait";
  EXPECT_EQ(observers.MsUntilDue(10800), 200) << "the first line did not start a new period";
  observers.AfterReception(ReceptionResult{true, 94, true, 94, 1});  // 96 bytes
  EXPECT_TRUE(observers.KeepRunning(10999));
  EXPECT_EQ(console.output.size(), 1u) << "nothing new before the second is over";
  EXPECT_TRUE(observers.KeepRunning(11000));
  // 96 bytes in 1 s: 960 of 9600 bits.
  EXPECT_EQ(display.StatusLineText(Display::kLinkLine),
            "flux : 1.0 images/s 0.1 ko/s 10 % ligne, echecs 0");
  EXPECT_EQ(console.output.back(), "flux : 1.0 images/s 0.1 ko/s 10 % ligne, echecs 0")
      << "written on the console in the same pass";
}

TEST_F(RunObserversTest, TheReadoutTellsHowFarAFrameHasComeOnceASecondWhileItComes) {
  ObserverList observers;
  observers.Add(std::make_unique<ReadoutObserver>(display, 115200, '.', 10000));
  observers.Add(std::make_unique<ConsoleLinesObserver>(console, display));
  EXPECT_TRUE(observers.KeepRunning(10000));
  // A 255 x 255 frame's progress counts, as a reception reports them.
  observers.DuringReception(512, 65025, 10500);
  EXPECT_EQ(console.output.size(), 1u) << "not due yet";
  observers.DuringReception(1024, 65025, 11000);
  // The header and 1024 pixel bytes in the second: 10260 of 115200 bits.
  const std::string in_flight =
      "flux : 0.0 images/s 1.0 ko/s 9 % ligne, echecs 0, en cours : 1024 / 65025";
  EXPECT_EQ(display.StatusLineText(Display::kLinkLine), in_flight);
  EXPECT_EQ(console.output.back(), in_flight) << "written while the frame still comes";
  observers.DuringReception(1536, 65025, 11500);
  EXPECT_EQ(console.output.size(), 2u) << "once a second, not at every count";
}

TEST_F(RunObserversTest, SessionTxtCountsTheOutagesAndTheirTime) {
  char pattern[] = "/tmp/gris-outages-XXXXXX";
  const std::filesystem::path root = mkdtemp(pattern);
  std::string error;
  std::unique_ptr<Recorder> recorder = Recorder::Start(root.string(), SessionInfo{}, &error);
  ASSERT_TRUE(recorder) << error;
  const std::filesystem::path folder = recorder->Folder();
  RecordingObserver observer(std::move(recorder), display, clock);

  clock.now_ms = 500;
  observer.AfterPortChange(PortChangeOf(false, true));  // an awaited port found: no outage
  clock.now_ms = 1000;
  observer.AfterPortChange(PortChangeOf(true, false));
  clock.now_ms = 2000;
  PortChange refused;  // a session's terminal behind the name: the same outage goes on
  refused.refused = true;
  observer.AfterPortChange(refused);
  clock.now_ms = 3500;
  observer.AfterPortChange(PortChangeOf(false, true));  // 2.5 s
  clock.now_ms = 4000;
  observer.AfterPortChange(PortChangeOf(true, true));  // lost and back in one pass: 0 s
  clock.now_ms = 5000;
  observer.AfterPortChange(PortChangeOf(true, false));
  clock.now_ms = 5042;
  observer.RunEnded();  // still lost: 0.042 s up to the end

  const std::string session = ReadFile(folder / "session.txt");
  EXPECT_NE(session.find("\noutages = 3\noutage_seconds = 2.542\n"), std::string::npos)
      << session;
  EXPECT_EQ(CsvRows(ReadFile(folder / "measures.csv")).size(), 1u) << "no row for an outage";
  std::filesystem::remove_all(root);
}

// The live view of a run on `picture` started at 10000 ms: a ServeObserver that
// publishes into `live`, whose events are read from the start.
struct ServedRun {
  ServedRun(const Picture& picture, int32_t baud_rate, char decimal_separator)
      : measurer(picture) {
    auto owned = std::make_unique<LiveState>(RunStatus{});
    live = owned.get();
    observer = std::make_unique<ServeObserver>(std::move(owned), nullptr, baud_rate,
                                               decimal_separator, 10000);
    measurer.AddSink(observer.get());
    live->Subscribe(&cursor);
  }
  // The reception as the loop tells of it, once the measuring thread has handed it on.
  void Receive(const ReceptionResult& result) {
    measurer.AfterReception(result);
    measurer.Drain();
    observer->AfterReception(result);
  }
  std::string TakeEvents() { return live->TakeEvents(&cursor, 1 << 16); }

  LiveState* live = nullptr;  // the observer's
  std::unique_ptr<ServeObserver> observer;
  ReceptionMeasurer measurer;  // last: stopped before the observer goes
  uint64_t cursor = 0;
};

// A port refused as a session's terminal is not connected, with line 5's words, until
// it is found.
TEST_F(RunObserversTest, TheLiveViewShowsARefusedPortAsNotConnected) {
  ServedRun served(picture, 9600, '.');
  PortChange refused;
  refused.refused = true;
  refused.refused_text = "port serie refuse : COM7 est le terminal d'une session";
  served.observer->AfterPortChange(refused);
  const std::string status = served.live->StatusJsonText();
  EXPECT_NE(status.find(R"("connected":false)"), std::string::npos) << status;
  EXPECT_NE(status.find(R"("port_text":"port serie refuse : COM7 est le terminal d'une session")"),
            std::string::npos)
      << status;
  EXPECT_NE(served.TakeEvents().find("event: port"), std::string::npos);
}

// The live view's stats event carries the --stats readout's figures, the bytes of a
// frame still coming included.
TEST_F(RunObserversTest, TheLiveViewsStatsCountTheFrameInFlightAsTheReadoutDoes) {
  ServedRun served(picture, 115200, '.');
  served.observer->DuringReception(1024, 65025, 10900);
  EXPECT_TRUE(served.observer->KeepRunning(11000));
  // The header and 1024 pixel bytes in the second: 10260 of 115200 bits.
  const std::string events = served.TakeEvents();
  EXPECT_NE(events.find("\"kb_per_s\":1.0"), std::string::npos) << events;
  EXPECT_NE(events.find("\"line_percent\":9"), std::string::npos) << events;
}

// Each reception's row carries the texts the window writes of it and the stats the
// line of --stats, with the user's decimal separator, so that the page writes none
// of gris's figures itself.
TEST_F(RunObserversTest, TheLiveViewsRowsAndStatsCarryTheWindowsTexts) {
  ServedRun served(picture, 9600, ',');

  // A bright 10 x 4 bar at columns 5 to 14, rows 10 to 13 of a 40 x 30 frame, as a
  // reception leaves it. By hand: Gx 9.5, Gy 11.5, Surf 40, I1 330, I2 50, the angle
  // -pi/2 in degrees with 3.14159; major 4 sqrt(330/40) = 11.4891252930761, minor
  // 4 sqrt(50/40) = 4.47213595499958, the long axis horizontal, eccentricity
  // sqrt(1 - 50/330) = 0.921132372943677. Its beam: the corners and all around the bar
  // are 30, the background; the bar weighs 170 a pixel, so the beam has the shape's
  // centroid, and its variances are those of 10 and of 4 evenly spread columns and
  // rows, (10^2 - 1) / 12 and (4^2 - 1) / 12: the diameters 4 sqrt(8.25) and
  // 4 sqrt(1.25), the major axis along x. The first pass's area holds the bar and
  // weighs nothing else: it finds the same and stops.
  picture.Resize(40, 30);
  for (int i = 0; i < 1200; ++i) {
    const int row = i / 40, column = i % 40;
    picture.Pixels[static_cast<size_t>(i)] =
        column >= 5 && column < 15 && row >= 10 && row < 14 ? 200 : 30;
  }
  ComputeMoments(picture, kAnalysisThreshold);
  const ReceptionResult whole{true, 1200, true, 40, 30, 127};
  served.Receive(whole);
  const std::string row = *served.live->LatestRow();
  EXPECT_NE(row.find(R"("gx":9.5,"gy":11.5,)"), std::string::npos) << "numbers as they were: " << row;
  EXPECT_TRUE(row.ends_with(
      R"(,"texts":{"results":"Gx :9,5; Gy :11,5; Surf :40; I1 :330; I2 :50; angle : )"
      R"(-90,0000760198121 degre","gx":"9,5","gy":"11,5","surf":"40","i1":"330","i2":"50",)"
      R"("angle_deg":"-90,0000760198121","long_axis_deg":"0","major":"11,4891252930761",)"
      R"("minor":"4,47213595499958","eccentricity":"0,921132372943677","threshold":"127",)"
      R"("beam_x":"9,5","beam_y":"11,5","beam_major":"11,4891252930761",)"
      R"("beam_minor":"4,47213595499958","beam_angle_deg":"0","beam_background":"30",)"
      R"("beam_iterations":"1","beam_x_um":null,"beam_y_um":null,"beam_major_um":null,)"
      R"("beam_minor_um":null,"message":"acquisition reussie 1200 byte recus"},)"
      R"("short_texts":{"gx":"9,5","gy":"11,5","surf":"40","i1":"330","i2":"50",)"
      R"("angle_deg":"-90","long_axis_deg":"0","major":"11,49","minor":"4,472",)"
      R"("eccentricity":"0,9211","threshold":"127","beam_x":"9,5","beam_y":"11,5",)"
      R"("beam_major":"11,49","beam_minor":"4,472","beam_angle_deg":"0",)"
      R"("beam_background":"30","beam_iterations":"1","beam_x_um":null,"beam_y_um":null,)"
      R"("beam_major_um":null,"beam_minor_um":null}})"))
      << row;

  // A failed one: no results of its own, though the window still shows the last.
  const ReceptionResult failed{false, 10, true, 40, 30};
  served.Receive(failed);
  EXPECT_TRUE(served.live->LatestRow()->ends_with(
      R"(,"texts":{"results":null,"gx":null,"gy":null,"surf":null,"i1":null,"i2":null,)"
      R"("angle_deg":null,"long_axis_deg":null,"major":null,"minor":null,)"
      R"("eccentricity":null,"threshold":null,"beam_x":null,"beam_y":null,"beam_major":null,"beam_minor":null,)"
      R"("beam_angle_deg":null,"beam_background":null,"beam_iterations":null,"beam_x_um":null,)"
      R"("beam_y_um":null,"beam_major_um":null,"beam_minor_um":null,"message":"Erreur acquisition 10 byte recus"},)"
      R"("short_texts":{"gx":null,"gy":null,"surf":null,"i1":null,"i2":null,)"
      R"("angle_deg":null,"long_axis_deg":null,"major":null,"minor":null,)"
      R"("eccentricity":null,"threshold":null,"beam_x":null,"beam_y":null,"beam_major":null,"beam_minor":null,)"
      R"("beam_angle_deg":null,"beam_background":null,"beam_iterations":null,"beam_x_um":null,)"
      R"("beam_y_um":null,"beam_major_um":null,"beam_minor_um":null}})"))
      << *served.live->LatestRow();

  // Two receptions of 2 + 1200 and 2 + 10 bytes in the first second: 1214 bytes,
  // 1.2 kB/s, 12140 of 9600 bits (126 %), one failed.
  EXPECT_TRUE(served.observer->KeepRunning(11000));
  const std::string events = served.TakeEvents();
  EXPECT_NE(events.find(R"("images_per_s":2.0,"kb_per_s":1.2,"line_percent":126,"failed":1,)"
                        R"("line":"flux : 2,0 images/s 1,2 ko/s 126 % ligne, echecs 1"})"),
            std::string::npos)
      << events;
}

}  // namespace
}  // namespace gris
