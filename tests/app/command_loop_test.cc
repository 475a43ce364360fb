#include "app/command_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/observer_list.h"
#include "core/keys.h"
#include "display/graphics_surface.h"
#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/fake_serial_port.h"
#include "support/fake_window.h"

namespace gris {
namespace {

// Records how often the loop went idle and may type a key while it sleeps.
class FakeIdleWaiter : public IdleWaiter {
 public:
  explicit FakeIdleWaiter(FakeConsole& console) : console_(console) {}
  int waits = 0;
  std::vector<int> keys_typed_while_idle;
  std::vector<int> timeouts;                 // every wait's timeout
  std::function<void(int timeout_ms)> on_wait;  // what happens while the loop sleeps
  void WaitForKeyOrInput(SerialPort*, int timeout_ms) override {
    ++waits;
    timeouts.push_back(timeout_ms);
    if (on_wait) on_wait(timeout_ms);
    if (!keys_typed_while_idle.empty()) {
      console_.keys.push_back(keys_typed_while_idle.front());
      keys_typed_while_idle.erase(keys_typed_while_idle.begin());
    }
  }

 private:
  FakeConsole& console_;
};

// A console whose pause shows what status line 5 says at that moment.
class PausingConsole : public FakeConsole {
 public:
  const Display* display = nullptr;
  std::vector<std::string> line5_during_pauses;
  void Pause(int milliseconds) override {
    FakeConsole::Pause(milliseconds);
    line5_during_pauses.emplace_back(display->StatusLineText(Display::kMessageLine));
  }
};

class CommandLoopTest : public ::testing::Test {
 protected:
  CommandLoopTest() {
    console.display = &display;
    EXPECT_TRUE(display.OpenDisplay(settings.HelpText, 3));
    port.events.clear();  // the opening is not what these tests look at
  }

  // The window's pixels now.
  std::vector<uint8_t> Window() const {
    std::vector<uint8_t> pixels;
    for (int16_t y = 0; y <= surface.GetMaxY(); ++y)
      for (int16_t x = 0; x <= surface.GetMaxX(); ++x) pixels.push_back(surface.GetPixel(x, y));
    return pixels;
  }

  void Run(const std::string& keys) {
    for (char key : keys) console.keys.push_back(static_cast<unsigned char>(key));
    RunCommandLoop(context);
  }

  PausingConsole console;
  Settings settings;
  Picture picture;
  std::unique_ptr<FakeWindow> owned_window = std::make_unique<FakeWindow>(400, 300);
  FakeWindow& fake_window = *owned_window;
  GraphicsSurface surface{std::move(owned_window)};
  Display display{surface, picture, settings, '.'};
  FakePortSystem system;
  PortOwner ports{system};
  FakeSerialPort& port = OpenedPort();
  FakeClock clock;
  // Empty unless a test adds to it: then told by the loop and by what the link shows.
  ObserverList observers;
  ShownLink shown_link{display, settings, clock, "COM3", &observers};
  PortKeeper link{ports, shown_link, "COM3", 9600};
  FakeIdleWaiter idle{console};
  LoopContext context{console, settings, picture, display, link, shown_link, idle, clock,
                      &observers};

  // Adds an observer of the run; the test keeps a view of it.
  template <typename Observer>
  Observer& Observe() {
    auto owned = std::make_unique<Observer>();
    Observer& observer = *owned;
    observers.Add(std::move(owned));
    return observer;
  }

 private:
  FakeSerialPort& OpenedPort() {
    system.names = "COM3";
    EXPECT_TRUE(ports.Open("COM3", 9600));
    return *system.live;
  }
};

TEST_F(CommandLoopTest, GAndNShowTheTestPictureAndItsNegative) {
  Run("g");
  ASSERT_EQ(picture.Width, 128);
  EXPECT_EQ(surface.GetPixel(10, 10), 127) << "the frame is drawn";
  // The area shown is the number of pixels above 127, counted here.
  const auto bright = std::count_if(picture.Pixels.get(), picture.Pixels.get() + 16384,
                                    [](uint8_t pixel) { return pixel > 127; });
  EXPECT_GT(bright, 1800);
  const std::string results = std::string(display.StatusLineText(Display::kResultsLine));
  EXPECT_NE(results.find("; Surf :" + std::to_string(bright) + "; "), std::string::npos)
      << results;

  const uint8_t before = picture.Pixels[0];
  Run("N");
  EXPECT_EQ(picture.Pixels[0], 255 - before);
  EXPECT_EQ(surface.GetPixel(20, 20), picture.Pixels[0]) << "the window shows the negative";
  EXPECT_GT(picture.Surf, 14000) << "the negative was measured";
}

TEST_F(CommandLoopTest, LettersActInEitherCaseAndOtherCharactersChangeNothing) {
  Run("g");
  const std::vector<uint8_t> window = Window();
  const Settings before = settings;
  Run(std::string("0 9\r\n\x1b" "xzZ?", 10));
  // Nor do the window's keys beyond the characters.
  for (int key : {kKeyRight, kKeyLeft, kKeyHome, kKeyEnd, kKeyUp, kKeyDown}) {
    console.keys.push_back(key);
  }
  RunCommandLoop(context);
  EXPECT_EQ(Window(), window);
  EXPECT_EQ(settings.GridOn, before.GridOn);
  EXPECT_TRUE(port.events.empty());

}

TEST_F(CommandLoopTest, ADrawsAndMeasuresThePictureAsItIsNow) {
  // A 9 x 9 picture with one bright pixel in its last row, changed behind the
  // window's back: only A shows the change. The top left pixel, at window (20, 20),
  // lies far from the axes, which are drawn from the bright pixel.
  picture.Resize(9, 9);
  picture.Fill(0);
  picture.Pixels[0] = 77;
  picture.Pixels[8 * 9 + 8] = 200;
  Run("a");
  EXPECT_EQ(surface.GetPixel(20, 20), 77);
  EXPECT_EQ(display.StatusLineText(Display::kResultsLine),
            "Gx :8; Gy :8; Surf :1; I1 :0; I2 :0; angle : -0 degre");

  picture.Pixels[0] = 99;
  picture.Pixels[8 * 9 + 8] = 0;
  picture.Pixels[8 * 9 + 2] = 255;
  EXPECT_EQ(surface.GetPixel(20, 20), 77) << "nothing is drawn until A";
  Run("A");
  EXPECT_EQ(surface.GetPixel(20, 20), 99);
  EXPECT_EQ(display.StatusLineText(Display::kResultsLine),
            "Gx :2; Gy :8; Surf :1; I1 :0; I2 :0; angle : -0 degre");
}

TEST_F(CommandLoopTest, RTwiceLeavesTheGridFlagAndTheWindowAsTheyWere) {
  Run("g");
  const std::vector<uint8_t> window = Window();
  Run("r");
  EXPECT_TRUE(settings.GridOn);
  EXPECT_NE(Window(), window);
  Run("R");
  EXPECT_FALSE(settings.GridOn);
  EXPECT_EQ(Window(), window);
}

TEST_F(CommandLoopTest, SCopiesThePictureAreaToTheRight) {
  Run("g");
  Run("s");
  for (int16_t y : {0, 20, 75, 167})
    for (int16_t x : {0, 19, 20, 100, 167}) EXPECT_EQ(surface.GetPixel(x + 178, y), surface.GetPixel(x, y));
}

TEST_F(CommandLoopTest, PShowsPurgeWhileItPurgesThenBlanksTheLine) {
  port.incoming = {1, 2, 3};
  // The pause counts from when the window shows the message: the wait for it comes
  // with the message drawn and before the pause.
  std::vector<std::string> line5_during_shown_waits;
  fake_window.on_shown_wait = [&] {
    line5_during_shown_waits.emplace_back(display.StatusLineText(Display::kMessageLine));
    EXPECT_TRUE(console.pauses.empty()) << "the pause came before the window showed it";
  };
  Run("p");
  EXPECT_EQ(line5_during_shown_waits, std::vector<std::string>{"Purge buffer"});
  EXPECT_EQ(fake_window.shown_waits, std::vector<int>{1000});
  EXPECT_EQ(console.line5_during_pauses, std::vector<std::string>{"Purge buffer"});
  EXPECT_EQ(console.pauses, std::vector<int>{100});
  EXPECT_EQ(port.purges, 1);
  EXPECT_TRUE(port.incoming.empty());
  EXPECT_EQ(display.StatusLineText(Display::kMessageLine), "");
  EXPECT_EQ(port.Count("read"), 0) << "nothing was received";
}

TEST_F(CommandLoopTest, PWhileThePortIsLostGivesTheLineBackToTheLostPortsMessage) {
  port.lost = true;
  system.open_error = ENOENT;  // and not back
  console.keys_end_input = false;
  idle.on_wait = [this](int timeout_ms) {
    clock.now_ms += timeout_ms;
    if (idle.waits == 1) console.keys.push_back('p');
    if (idle.waits == 2) console.keys.push_back('q');
  };
  RunCommandLoop(context);
  EXPECT_EQ(console.line5_during_pauses, std::vector<std::string>{"Purge buffer"});
  EXPECT_EQ(display.StatusLineText(Display::kMessageLine), "port serie perdu : COM3");
}

TEST_F(CommandLoopTest, QEndsTheLoopEvenWithBytesWaiting) {
  port.incoming = {2, 2, 9, 9, 9, 9};
  console.keys_end_input = false;
  Run("q");
  EXPECT_EQ(port.Count("read"), 0);
  EXPECT_EQ(port.incoming.size(), 6u);
  EXPECT_TRUE(port.written.empty());
}

TEST_F(CommandLoopTest, AKeyAndAFrameInOnePassAreHandledKeyFirst) {
  port.incoming = {2, 1, 200, 210};
  console.keys_end_input = false;
  Run("gq");
  // The G of the first pass drew the test picture; the frame that waited was then
  // received in the same pass, so the Q of the second pass finds the 2 x 1 picture.
  EXPECT_EQ(picture.Width, 2);
  EXPECT_EQ(picture.Height, 1);
  EXPECT_EQ(port.written, (std::vector<uint8_t>{255, 1}));
  EXPECT_EQ(display.StatusLineText(Display::kMessageLine), "acquisition reussie 2 byte recus");
  EXPECT_EQ(idle.waits, 0);
}

TEST_F(CommandLoopTest, IdleLoopSleepsUntilAKeyComes) {
  console.keys_end_input = false;
  idle.keys_typed_while_idle = {'q'};
  Run("");
  EXPECT_EQ(idle.waits, 1);
  EXPECT_TRUE(console.keys.empty());
}

TEST_F(CommandLoopTest, NoSleepRightAfterAKeySoTheNextOneIsTakenAtOnce) {
  console.keys_end_input = false;
  idle.keys_typed_while_idle = {'q'};
  Run("xy");  // two keys waiting: the second is read at the pass after the first
  EXPECT_EQ(idle.waits, 1) << "asleep only once both keys were taken";
}

TEST_F(CommandLoopTest, EndOfConsoleInputEndsTheLoopLikeQ) {
  port.incoming = {7};
  Run("");
  EXPECT_EQ(port.Count("read"), 0);
}

TEST_F(CommandLoopTest, WhileThePortIsLostKeysAreAnsweredAndItIsTriedAgainOnTime) {
  std::vector<std::string> texts;  // what status lines 4 and 5 were given
  display.SetLineListener([&texts](int16_t line, std::string_view text) {
    if (line >= Display::kResultsLine) texts.emplace_back(text);
  });
  port.lost = true;  // the adapter was unplugged
  system.open_error = ENOENT;
  console.keys_end_input = false;
  idle.on_wait = [this](int timeout_ms) {
    clock.now_ms += timeout_ms;
    switch (idle.waits) {
      case 1: console.keys.push_back('g'); break;        // a key while the port is away
      case 2: system.open_error = 0; break;                // plugged in again
      case 3: system.live->incoming = {1, 1, 200}; break;  // a 1 x 1 frame
      case 4: console.keys.push_back('q'); break;
    }
  };
  RunCommandLoop(context);

  EXPECT_EQ(idle.timeouts, (std::vector<int>{500, 500, 500, 500}))
      << "asleep no longer than until the next try";
  EXPECT_EQ(system.opened_names.size(), 4u) << "opened first, then tried at 0, 500 and 1000 ms";
  ASSERT_NE(system.live, nullptr);
  EXPECT_EQ(system.live->written, (std::vector<uint8_t>{255, 1}));
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0], "port serie perdu : COM3");
  // A test picture: about 1880 of its pixels are bright.
  EXPECT_NE(texts[1].find("; Surf :18"), std::string::npos) << "G answered: " << texts[1];
  EXPECT_EQ(texts[2], "port serie retrouve : COM3");
  EXPECT_EQ(texts[3].substr(0, 23), "Gx :0; Gy :0; Surf :1; ") << "the frame measured";
  EXPECT_EQ(texts[4], "acquisition reussie 1 byte recus");
}

// Keeps what the loop tells of a frame coming in and of the port.
class ProgressObserver : public RunObserver {
 public:
  std::vector<std::string> told;
  void DuringReception(uint16_t count, uint16_t total, int64_t now_ms) override {
    told.push_back(std::to_string(count) + "/" + std::to_string(total) + " at " +
                   std::to_string(now_ms));
  }
  void AfterReception(const ReceptionResult& result) override {
    told.push_back("received " + std::to_string(result.BytesReceived));
  }
  void AfterPortChange(const PortChange& change) override {
    if (change.lost) told.push_back("lost");
    if (change.found) told.push_back("found");
  }
};

TEST_F(CommandLoopTest, TheObserverIsToldOfEachProgressCountAndOfThePortsChanges) {
  ProgressObserver& observer = Observe<ProgressObserver>();
  // A 32 x 40 frame: 1280 pixel bytes, counted at 512 and 1024.
  port.incoming = {32, 40};
  port.incoming.resize(2 + 1280, 7);
  port.on_wait = [this] { clock.now_ms += 10; };
  console.keys_end_input = false;
  idle.on_wait = [this](int timeout_ms) {
    clock.now_ms += timeout_ms;
    if (idle.waits == 1) {
      port.lost = true;
      system.open_error = ENOENT;
    }
    if (idle.waits == 2) system.open_error = 0;
    if (idle.waits == 3) console.keys.push_back('q');
  };
  RunCommandLoop(context);
  ASSERT_EQ(observer.told.size(), 5u);
  EXPECT_TRUE(observer.told[0].starts_with("512/1280 at ")) << observer.told[0];
  EXPECT_TRUE(observer.told[1].starts_with("1024/1280 at ")) << observer.told[1];
  EXPECT_EQ(std::vector<std::string>(observer.told.begin() + 2, observer.told.end()),
            (std::vector<std::string>{"received 1280", "lost", "found"}));
}

TEST_F(CommandLoopTest, APortLostAndBackInOnePassIsToldAsBoth) {
  ProgressObserver& observer = Observe<ProgressObserver>();
  port.lost = true;  // and its device is there again at once
  console.keys_end_input = false;
  idle.keys_typed_while_idle = {'q'};
  Run("");
  EXPECT_EQ(observer.told, (std::vector<std::string>{"lost", "found"}));
}

TEST(WaitForKey, DropsKeysTypedBeforeAndTheRestOfAMultiCharacterKey) {
  FakeConsole console;
  console.keys_end_input = false;
  console.keys = {'a', 'b'};
  console.presses_during_waits = {{0x1b, '[', 'A'}, {'z'}};
  EXPECT_EQ(WaitForKey(console), 0x1b);
  EXPECT_TRUE(console.keys.empty()) << "the arrow's further characters are consumed";
  EXPECT_EQ(console.presses_during_waits.size(), 1u);
  EXPECT_EQ(WaitForKey(console), 'z');
}

TEST(WaitForKey, EndOfInputEndsTheWait) {
  FakeConsole console;
  console.keys = {'a'};
  EXPECT_EQ(WaitForKey(console), Console::kEndOfInput);
  EXPECT_EQ(WaitForKey(console), Console::kEndOfInput);
}

}  // namespace
}  // namespace gris
