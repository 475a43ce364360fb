/*
 * Feeds frames into a fake serial port and checks what ShownLink makes of the link's events: the
 * texts on the display's lines, the pixels drawn, the wakes of the window and the calls to an
 * observer of the run. AcquirePicture reads the port and reports to shown_, which draws on the
 * display and passes the events on. The hooks on_wait and on_write look at the display in the
 * middle of a reception, which is how the tests check the order of drawing, answering and telling.
 * The port's own events are tested by calling ShownLink directly.
 */
#include "app/shown_link.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/reception.h"
#include "support/fake_clock.h"
#include "support/fake_serial_port.h"
#include "support/frames.h"
#include "support/opened_display.h"

namespace gris {
namespace {

// Keeps what it is told, as "progress 512 / 1024 at 3", "reception 1024 after
// 255 1", "lost: <text>" or "found: <text>".
class TellingObserver : public RunObserver {
 public:
  // Keeps a reference to the port, so that a reception can be recorded with the bytes written by
  // then.
  explicit TellingObserver(const FakeSerialPort& port) : port_(port) {}
  std::vector<std::string> told;

  void DuringReception(uint16_t count, uint16_t total, int64_t now_ms) override {
    told.push_back("progress " + std::to_string(count) + " / " + std::to_string(total) +
                   " at " + std::to_string(now_ms));
  }
  void AfterReception(const ReceptionResult& result) override {
    std::string written;
    // Read at the moment of the call: "after 255 1" proves that both answer bytes had left before
    // the observer was told.
    for (uint8_t byte : port_.written) written += " " + std::to_string(byte);
    told.push_back("reception " + std::to_string(result.BytesReceived) + " after" + written);
  }
  void AfterPortChange(const PortChange& change) override {
    if (change.lost) told.push_back("lost: " + change.lost_text);
    if (change.found) told.push_back("found: " + change.found_text);
    if (change.refused) told.push_back("refused: " + change.refused_text);
  }

 private:
  const FakeSerialPort& port_;
};

// The link's events shown on a display opened on a fake window, as the run has
// them, with an observer of the run.
class ShownLinkTest : public ::testing::Test, protected OpenedDisplay {
 protected:
  // Appends, so a second frame goes in behind whatever is still unread.
  void Feed(const std::vector<uint8_t>& bytes) {
    port_.incoming.insert(port_.incoming.end(), bytes.begin(), bytes.end());
  }
  void Acquire() { AcquirePicture(port_, picture, shown_); }
  // The window above the status lines.
  std::vector<uint8_t> PictureArea() const {
    std::vector<uint8_t> pixels;
    // Stops above the status lines, whose texts change even when the picture must not.
    for (int y = 0; y < surface.GetMaxY() - 120; ++y) {
      for (int x = 0; x <= surface.GetMaxX(); ++x) pixels.push_back(surface.Image().At(x, y));
    }
    return pixels;
  }

  // shown_ comes last because it is built from the clock and the observer, and the observer from
  // the port. The display and the settings belong to the base class, which is constructed before
  // these fields.
  FakeSerialPort port_;
  FakeClock clock_;
  TellingObserver observer_{port_};
  ShownLink shown_{display, settings, clock_, "COM7", &observer_};
};

TEST_F(ShownLinkTest, AWholeFrameShowsItsCountThenItsOutcomeAndItsResults) {
  // A bright 10 x 10 square in a dark 128 x 128 picture.
  Feed(Frame(128, 128, [](int c, int r) {
    // Columns 40 to 49 and rows 60 to 69 make 100 bright pixels, the surface expected below. The
    // mean column is 44.5 and the mean row 64.5. Along one axis the squared distances from the
    // mean add up to 82.5 for ten pixels, so to 825 for the ten rows.
    return static_cast<uint8_t>(c >= 40 && c < 50 && r >= 60 && r < 70 ? 200 : 10);
  }));
  std::vector<std::string> texts_seen;
  port_.on_wait = [&] {
    // Several waits may pass with the same text, so a text is kept only when it differs from the
    // last one.
    if (texts_seen.empty() || texts_seen.back() != Line5()) texts_seen.push_back(Line5());
  };

  Acquire();

  // The line is empty until the first 512 bytes are in. The counts then run from 512 to 15872; at
  // 16384 the frame is whole and the outcome takes the place of a count.
  std::vector<std::string> expected_texts{""};
  for (int count = 512; count < 16384; count += 512) expected_texts.push_back(std::to_string(count));
  EXPECT_EQ(texts_seen, expected_texts);
  EXPECT_EQ(Line5(), "acquisition reussie 16384 byte recus");
  // Worked by hand (the same square as the link's own test): centroid (44.5, 64.5),
  // both principal moments 825, the angle -0; with the comma of this display.
  EXPECT_EQ(display.StatusLineText(4),
            "Gx :44,5; Gy :64,5; Surf :100; I1 :825; I2 :825; angle : -0 degre");
  // Picture pixel (40, 60) lands on the surface at (100, 140): a margin of 20, then two surface
  // pixels for each picture pixel.
  EXPECT_EQ(surface.GetPixel(20 + 2 * 40, 20 + 2 * 60), 200) << "drawn at scale 2";
}

// The picture and the outcome are drawn before the answer leaves, but the window is
// woken only after, once, so that its thread does not delay the answer.
TEST_F(ShownLinkTest, TheWindowIsWokenOnceAfterTheAnswer) {
  // 16 pixel bytes stay below the first progress step of 512, so no count is shown on the way.
  Feed(Frame(4, 4, [](int c, int r) { return static_cast<uint8_t>(7 * c + 3 * r); }));
  const int before = window.changes;
  std::vector<int> changes_at_writes;
  std::vector<std::string> line5_at_writes;
  port_.on_write = [&] {
    changes_at_writes.push_back(window.changes);
    line5_at_writes.push_back(Line5());
  };
  Acquire();
  // Two entries, one for each byte of the answer, and both still with the count from before the
  // reception.
  EXPECT_EQ(changes_at_writes, (std::vector<int>{before, before}));
  EXPECT_EQ(line5_at_writes[0], "acquisition reussie 16 byte recus");
  EXPECT_EQ(window.changes, before + 1);
}

TEST_F(ShownLinkTest, AFailedFrameSaysSoAndLeavesTheWindowAsItWas) {
  Feed(Frame(32, 32, [](int, int) { return uint8_t{200}; }));
  Acquire();
  ASSERT_EQ(Line5(), "acquisition reussie 1024 byte recus");
  const std::vector<uint8_t> shown = PictureArea();
  // Copied, because the display is used again before the comparison.
  const std::string results(display.StatusLineText(4));

  std::vector<uint8_t> frame = Frame(20, 20, [](int, int) { return uint8_t{90}; });
  // Keeps the 2 bytes ahead of the pixels and 300 of the 400 pixels, hence the 300 in the error
  // text. The value 90 differs from the 200 on the screen, so a partly drawn frame would show in
  // PictureArea().
  frame.resize(2 + 300);
  Feed(frame);
  Acquire();

  EXPECT_EQ(Line5(), "Erreur acquisition 300 byte recus");
  EXPECT_EQ(PictureArea(), shown);
  EXPECT_EQ(std::string(display.StatusLineText(4)), results);
}

TEST_F(ShownLinkTest, TheObserverIsToldOfTheProgressAndOfTheReceptionOnceAnswered) {
  Feed(Frame(32, 40, [](int, int) { return uint8_t{7}; }));  // 1280 pixel bytes
  // Time moves only here, by 10 ms a wait, so the two progress reports carry different times. The
  // times themselves are not checked, as they depend on the number of waits.
  port_.on_wait = [this] { clock_.now_ms += 10; };
  Acquire();
  // Must stop the test on another count, since the entries are indexed below. 1280 bytes pass 512
  // and 1024 but not 1536, which makes two progress reports and one reception.
  ASSERT_EQ(observer_.told.size(), 3u);
  EXPECT_TRUE(observer_.told[0].starts_with("progress 512 / 1280 at ")) << observer_.told[0];
  EXPECT_TRUE(observer_.told[1].starts_with("progress 1024 / 1280 at ")) << observer_.told[1];
  EXPECT_NE(observer_.told[0], observer_.told[1]) << "each at its own time";
  EXPECT_EQ(observer_.told[2], "reception 1280 after 255 1");
}

TEST_F(ShownLinkTest, ThePortsChangesAreShownOnLineFiveAndToldWithTheirWords) {
  static constexpr const char* kRefused =
      "port serie refuse : COM7 est le terminal d'une session (shell ou connexion), pas un "
      "appareil";
  // One event and its effects. The lambdas capture nothing, so they convert to a plain function
  // pointer.
  struct Step {
    void (*tell)(ShownLink&);
    const char* line5;
    const char* port_text;  // what the purge gives the line back to
    const char* told;       // what the observer hears; "" for nothing
  };
  // The steps run in order on the same ShownLink. PortFound(true) gives "trouve" and
  // PortFound(false) "retrouve". Awaited, lost and refused remain as the port text, while a found
  // port leaves it empty.
  const Step steps[] = {
      {[](ShownLink& s) { s.PortAwaited(); }, "en attente du port : COM7",
       "en attente du port : COM7", ""},
      {[](ShownLink& s) { s.PortFound(true); }, "port serie trouve : COM7", "",
       "found: port serie trouve : COM7"},
      {[](ShownLink& s) { s.PortLost(); }, "port serie perdu : COM7", "port serie perdu : COM7",
       "lost: port serie perdu : COM7"},
      {[](ShownLink& s) { s.PortFound(false); }, "port serie retrouve : COM7", "",
       "found: port serie retrouve : COM7"},
      {[](ShownLink& s) { s.PortLost(); }, "port serie perdu : COM7", "port serie perdu : COM7",
       "lost: port serie perdu : COM7"},
      {[](ShownLink& s) { s.PortRefused(); }, kRefused, kRefused,
       "refused: port serie refuse : COM7 est le terminal d'une session (shell ou connexion), "
       "pas un appareil"},
      {[](ShownLink& s) { s.PortFound(false); }, "port serie retrouve : COM7", "",
       "found: port serie retrouve : COM7"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.line5);
    // Drops what the earlier steps told, so that each step is compared with its own event only.
    observer_.told.clear();
    step.tell(shown_);
    EXPECT_EQ(Line5(), step.line5);
    EXPECT_EQ(shown_.PortText(), step.port_text);
    EXPECT_EQ(observer_.told,
              std::string(step.told).empty() ? std::vector<std::string>{}
                                             : std::vector<std::string>{step.told});
  }
}

TEST(ShownLinkLabelTest, APortGivenAsAPathIsNamedByItAndTheLoneRunTellsNoOne) {
  OpenedDisplay screen;
  FakeClock clock;
  // With a null observer the events are still shown on line five, and nobody is told.
  ShownLink shown(screen.display, screen.settings, clock, "/dev/serial/by-id/usb-x", nullptr);
  shown.PortLost();
  EXPECT_EQ(screen.Line5(), "port serie perdu : /dev/serial/by-id/usb-x");
  shown.PortFound(false);
  EXPECT_EQ(screen.Line5(), "port serie retrouve : /dev/serial/by-id/usb-x");
}

}  // namespace
}  // namespace gris
