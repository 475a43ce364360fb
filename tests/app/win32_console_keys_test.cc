// The console's own input, which a test can only have when the test program runs
// on a console: under Wine, on a pseudo-terminal (tests/CMakeLists.txt runs
// gris_app_tests a second time so, for the tests of this file alone). Elsewhere
// they are skipped. The keys are put into the console's input as the records a
// keyboard makes.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "app/win32_console.h"
#include "app/win32_idle_waiter.h"
#include "core/win32_stop_signals.h"
#include "support/win32_pipe.h"

namespace gris {
namespace {

// The process's own standard handle: it is borrowed, so nothing here closes it.
HANDLE ConsoleInput() { return ::GetStdHandle(STD_INPUT_HANDLE); }

// GetConsoleMode succeeds only on a console handle, so a pipe or a file as standard input gives
// false.
bool OnAConsole() {
  DWORD mode = 0;
  return ::GetConsoleMode(ConsoleInput(), &mode) != 0;
}

DWORD ModeNow() {
  DWORD mode = 0;
  ::GetConsoleMode(ConsoleInput(), &mode);
  return mode;
}

// A press or release as the keyboard reports it. A character of 0 stands for a key that types
// none, such as Shift or an arrow, and repeats above 1 for a key held down.
INPUT_RECORD Key(bool down, WORD virtual_key, char character, WORD repeats = 1) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
  record.Event.KeyEvent.wRepeatCount = repeats;
  record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
  record.Event.KeyEvent.uChar.AsciiChar = character;
  return record;
}

// A record that is no key at all, to be passed over by the console.
INPUT_RECORD Focus() {
  INPUT_RECORD record{};
  record.EventType = FOCUS_EVENT;
  record.Event.FocusEvent.bSetFocus = TRUE;
  return record;
}

// Returns void because the ASSERT macros need it. A failure in here ends this function, not the
// test that called it.
void Type(std::vector<INPUT_RECORD> records) {
  DWORD written = 0;
  ASSERT_TRUE(::WriteConsoleInputA(ConsoleInput(), records.data(),
                                   static_cast<DWORD>(records.size()), &written));
  ASSERT_EQ(written, records.size());
}

int64_t MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

class Win32ConsoleOnAConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping leaves SetUp at once, so original_ is not read. TearDown runs even then, which is
    // why it asks again for a console.
    if (!OnAConsole()) GTEST_SKIP() << "standard input is no console";
    ::FlushConsoleInputBuffer(ConsoleInput());
    // Taken before a test builds its Win32Console, which changes the mode.
    original_ = ModeNow();
  }
  void TearDown() override {
    if (OnAConsole()) ::SetConsoleMode(ConsoleInput(), original_);
  }

  Win32Pipe output_;
  DWORD original_ = 0;
};

TEST_F(Win32ConsoleOnAConsole, KeysAreTheKeyPressesOfTheRecords) {
  Win32Console console(ConsoleInput(), output_.write_end.Get());
  EXPECT_EQ(console.WaitableInput(), ConsoleInput());
  EXPECT_FALSE(console.KeyWaiting());
  // Nine records give six keys. The focus record, the two Shift records and the releases give
  // none, and the press of 'a' with a repeat count of 3 gives three. Left and Shift both carry the
  // character 0, yet only Left counts as a key.
  Type({Focus(), Key(true, VK_SHIFT, 0), Key(true, 'Q', 'Q'), Key(false, 'Q', 'Q'),
        Key(false, VK_SHIFT, 0), Key(true, 'A', 'a', 3), Key(false, 'A', 'a'),
        Key(true, VK_LEFT, 0), Key(true, VK_RETURN, '\r')});
  std::vector<int> keys;
  while (console.KeyWaiting()) keys.push_back(console.ReadKey());
  // A held key repeats; an arrow is a key with no character; Enter is a line feed.
  EXPECT_EQ(keys, (std::vector<int>{'Q', 'a', 'a', 'a', 0, '\n'}));
}

TEST_F(Win32ConsoleOnAConsole, ReleasesAndModifiersAloneNeverWakeAWait) {
  Win32Console console(ConsoleInput(), output_.write_end.Get());
  Type({Key(true, VK_CONTROL, 0), Key(false, VK_CONTROL, 0), Focus()});
  const auto start = std::chrono::steady_clock::now();
  console.WaitForKeyFor(150);
  // The records are already there when the wait begins, so a wait they could end would return at
  // once. The 10 ms below the 150 asked for allow for timer rounding.
  EXPECT_GE(MsSince(start), 140);
  EXPECT_FALSE(console.KeyWaiting());
}

TEST_F(Win32ConsoleOnAConsole, NoEchoWhileKeysAreReadAndTheModeGivenBackAtTheEnd) {
  {
    Win32Console console(ConsoleInput(), output_.write_end.Get());
    console.KeyWaiting();
    EXPECT_EQ(ModeNow() & (ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT), 0u);
    EXPECT_NE(ModeNow() & ENABLE_PROCESSED_INPUT, 0u) << "Ctrl-C stays a control event";
    // All three keys are in the input before the line is read. ReadLine must take "7" up to Enter
    // and leave the 'p' for ReadKey.
    Type({Key(true, '7', '7'), Key(true, VK_RETURN, '\r'), Key(true, 'P', 'p')});
    std::string line;
    ASSERT_TRUE(console.ReadLine(&line));
    EXPECT_EQ(line, "7");
    EXPECT_EQ(ModeNow() & (ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT), 0u)
        << "back to keys after the answer";
    EXPECT_EQ(console.ReadKey(), 'p') << "what was typed after the answer is a key";
  }
  // The block above has destroyed the console, and that gives back the mode found by SetUp.
  EXPECT_EQ(ModeNow(), original_);
}

TEST_F(Win32ConsoleOnAConsole, ACtrlCIsAStopRequestThatWakesTheIdleWait) {
  Win32Console console(ConsoleInput(), output_.write_end.Get());
  ProcessStopSignals stop;
  Win32IdleWaiter idle(console, &stop);
  EXPECT_FALSE(stop.Requested());
  auto start = std::chrono::steady_clock::now();
  idle.WaitForKeyOrInput(nullptr, 100);
  EXPECT_GE(MsSince(start), 90) << "nothing to wake for: the whole wait";

  // Group 0 sends the event to the processes that share this console. The handler runs on another
  // thread, so the request may come before or during the wait below; either way the wait must end
  // early.
  ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  start = std::chrono::steady_clock::now();
  idle.WaitForKeyOrInput(nullptr, IdleWaiter::kLongestWaitMs);
  EXPECT_LT(MsSince(start), 400) << "the request wakes the wait";
  EXPECT_TRUE(stop.Requested());
}

// Atomic, because the control handler counts on its own thread while the test reads.
std::atomic<int> g_handled_before{0};
BOOL WINAPI HandlerBefore(DWORD) {
  ++g_handled_before;
  // TRUE marks the event as handled, so Windows does not go on to its default handler, which would
  // end the test program.
  return TRUE;
}

// Waits up to 2 s for `done`; the control handlers run on threads of their own.
template <typename Done>
bool Eventually(Done done) {
  const auto start = std::chrono::steady_clock::now();
  while (!done() && MsSince(start) < 2000) ::Sleep(10);
  // Asks once more, so that a condition met during the last sleep still counts.
  return done();
}

TEST_F(Win32ConsoleOnAConsole, ASecondCtrlCGoesToTheHandlersBefore) {
  g_handled_before = 0;
  // Windows calls the handler added last first. Added before ProcessStopSignals, this one sees
  // only the events that the newer handler lets through.
  ASSERT_TRUE(::SetConsoleCtrlHandler(HandlerBefore, TRUE));
  {
    ProcessStopSignals stop;
    ASSERT_TRUE(stop.Installed());
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    // The first event must have been handled before the count is checked and the second is sent.
    EXPECT_TRUE(Eventually([&stop] { return stop.Requested(); }));
    EXPECT_EQ(g_handled_before, 0);
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    EXPECT_TRUE(Eventually([] { return g_handled_before == 1; })) << "asked twice";
  }
  ::SetConsoleCtrlHandler(HandlerBefore, FALSE);
}

TEST_F(Win32ConsoleOnAConsole, AKeyEndsTheIdleWaitAtOnce) {
  Win32Console console(ConsoleInput(), output_.write_end.Get());
  Win32IdleWaiter idle(console);
  console.KeyWaiting();
  // Typed before the wait begins: the wait must notice a key already there, and leave it to be
  // read by ReadKey.
  Type({Key(true, 'G', 'g')});
  const auto start = std::chrono::steady_clock::now();
  idle.WaitForKeyOrInput(nullptr, IdleWaiter::kLongestWaitMs);
  EXPECT_LT(MsSince(start), 100);
  EXPECT_EQ(console.ReadKey(), 'g');
}

}  // namespace
}  // namespace gris
