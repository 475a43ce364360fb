// The run's console: the platform console's keys and the window's, merged.
#include "app/window_key_console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "app/command_loop.h"
#include "app/open_ended_console.h"
#include "core/keys.h"
#include "support/fake_console.h"

namespace gris {
namespace {

// A wait that returns at once, after doing what the test says happens meanwhile.
class FakeKeyWait : public KeyWait {
 public:
  std::vector<int> timeouts;
  std::function<void()> meanwhile;
  void WaitForKey(int timeout_ms) override {
    timeouts.push_back(timeout_ms);
    if (meanwhile) meanwhile();
  }
};

// Two moments told apart by the steady clock.
void LetTimePass() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

class WindowKeyConsoleTest : public ::testing::Test {
 protected:
  WindowKeyConsoleTest() { console.keys_end_input = false; }

  std::vector<int> ReadAll() {
    std::vector<int> read;
    while (merged.KeyWaiting()) read.push_back(merged.ReadKey());
    return read;
  }

  FakeConsole console;
  WindowKeys window;
  FakeKeyWait wait;
  WindowKeyConsole merged{console, window, wait};
};

TEST_F(WindowKeyConsoleTest, KeysOfBothPlacesComeOnceEachInTheOrderTheyCame) {
  window.Add('g');
  LetTimePass();
  console.keys = {'n', 'r'};  // typed together in the console
  EXPECT_TRUE(merged.KeyWaiting());  // the console's keys seen now
  LetTimePass();
  window.Add(kKeyRight);
  window.Add('a');
  EXPECT_EQ(ReadAll(), std::vector<int>({'g', 'n', 'r', kKeyRight, 'a'}));
  EXPECT_FALSE(window.Waiting());
  EXPECT_TRUE(console.keys.empty());
}

TEST_F(WindowKeyConsoleTest, AConsoleKeyNotSeenBeforeIsTakenAsComingNow) {
  window.Add('s');
  console.keys = {'q'};
  // Read straight away: the window's key, already there, goes first.
  EXPECT_EQ(merged.ReadKey(), 's');
  EXPECT_EQ(merged.ReadKey(), 'q');
}

TEST_F(WindowKeyConsoleTest, ReadKeyWaitsForAKeyFromEitherPlace) {
  int waits = 0;
  wait.meanwhile = [&] {
    if (++waits == 3) window.Add('G');
  };
  EXPECT_EQ(merged.ReadKey(), 'G');
  EXPECT_EQ(waits, 3);
  EXPECT_EQ(wait.timeouts, std::vector<int>({-1, -1, -1}));
}

TEST_F(WindowKeyConsoleTest, WaitForKeyForEndsAtAWindowKeyOrAtItsTime) {
  wait.meanwhile = [&] { window.Add('n'); };
  merged.WaitForKeyFor(-1);
  EXPECT_EQ(wait.timeouts.size(), 1u);
  EXPECT_TRUE(merged.KeyWaiting());
  merged.ReadKey();

  wait.meanwhile = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
  wait.timeouts.clear();
  const auto start = std::chrono::steady_clock::now();
  merged.WaitForKeyFor(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  ASSERT_FALSE(wait.timeouts.empty());
  for (int timeout : wait.timeouts) {
    EXPECT_GE(timeout, 0);
    EXPECT_LE(timeout, 30);
  }
}

TEST_F(WindowKeyConsoleTest, LinesAndPausesAreTheConsolesAlone) {
  console.input_lines = {"3"};
  window.Add('7');
  std::string line;
  ASSERT_TRUE(merged.ReadLine(&line));
  EXPECT_EQ(line, "3");
  merged.WriteLine("Port serie : COM3");
  merged.Pause(100);
  EXPECT_EQ(console.output, std::vector<std::string>({"Port serie : COM3"}));
  EXPECT_EQ(console.pauses, std::vector<int>({100}));
  EXPECT_TRUE(window.Waiting()) << "the window's key waits for a key to be read";
}

// Run without options, the end of the console's input is the key that ends what
// waits, as before; a window key typed before it still comes first.
TEST_F(WindowKeyConsoleTest, TheEndOfTheConsolesInputIsHandedOn) {
  window.Add('g');
  LetTimePass();
  console.keys_end_input = true;
  EXPECT_EQ(merged.ReadKey(), 'g');
  EXPECT_EQ(merged.ReadKey(), Console::kEndOfInput);
  EXPECT_EQ(merged.ReadKey(), Console::kEndOfInput);
  EXPECT_EQ(WaitForKey(merged), Console::kEndOfInput);
}

// With options, the end of the console's input ends no run: the window's keys go on
// after it.
TEST(WindowKeyConsoleOverAnOpenEndedConsole, WindowKeysGoOnAfterTheConsolesEnd) {
  FakeConsole console;  // its input ends at once
  OpenEndedConsole open_ended(console);
  WindowKeys window;
  FakeKeyWait wait;
  WindowKeyConsole merged(open_ended, window, wait);
  ASSERT_TRUE(merged.KeyWaiting());
  EXPECT_EQ(merged.ReadKey(), 0) << "the end, as a key that does nothing";
  EXPECT_FALSE(merged.KeyWaiting());
  wait.meanwhile = [&] { window.Add('Q'); };
  merged.WaitForKeyFor(-1);
  ASSERT_TRUE(merged.KeyWaiting());
  EXPECT_EQ(merged.ReadKey(), 'Q');
}

// The key awaited at the end of a run: a window key typed before the wait is
// dropped, as a console key is; one typed during it is the key.
TEST_F(WindowKeyConsoleTest, WaitForKeyTakesAWindowKeyTypedDuringTheWait) {
  window.Add('x');
  console.keys = {'y'};
  wait.meanwhile = [&] { window.Add('A'); };
  EXPECT_EQ(WaitForKey(merged), 'A');
  EXPECT_FALSE(merged.KeyWaiting());
}

}  // namespace
}  // namespace gris
