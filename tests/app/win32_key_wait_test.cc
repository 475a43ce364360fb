// The Windows wait for a key from the console (here a pipe) or the window.
#include "app/win32_key_wait.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/win32_console.h"
#include "app/win32_idle_waiter.h"
#include "display/window_keys.h"
#include "support/win32_pipe.h"

namespace gris {
namespace {

int64_t MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// A key typed in the window from the presenter's thread, after `delay_ms`.
std::thread TypeInWindowAfter(WindowKeys& keys, int delay_ms, int key) {
  return std::thread([&keys, delay_ms, key] {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    keys.Add(key);
  });
}

class Win32KeyWaitTest : public ::testing::Test {
 protected:
  Win32Pipe input;
  Win32Pipe output;
  Win32Console console{input.read_end.Get(), output.write_end.Get()};
  WindowKeys keys;
  Win32KeyWait wait{console, keys};
};

TEST_F(Win32KeyWaitTest, AWindowKeyOrAConsoleKeyEndsTheWaitAtOnce) {
  auto start = std::chrono::steady_clock::now();
  std::thread presenter = TypeInWindowAfter(keys, 50, 'g');
  wait.WaitForKey(5000);
  presenter.join();
  EXPECT_GE(MsSince(start), 40);
  EXPECT_LT(MsSince(start), 1000) << "the window's key wakes the wait";
  ASSERT_EQ(keys.Take(), 'g');

  start = std::chrono::steady_clock::now();
  wait.WaitForKey(100);
  EXPECT_GE(MsSince(start), 80) << "the key taken, nothing wakes the wait";

  input.Write("n");
  start = std::chrono::steady_clock::now();
  wait.WaitForKey(5000);
  EXPECT_LT(MsSince(start), 1000) << "the console's key wakes it";
}

TEST_F(Win32KeyWaitTest, TheIdleWaitWakesForAWindowKeyUntilItIsTaken) {
  Win32IdleWaiter idle(console, nullptr, &wait);
  auto start = std::chrono::steady_clock::now();
  std::thread presenter = TypeInWindowAfter(keys, 50, 'r');
  idle.WaitForKeyOrInput(nullptr, IdleWaiter::kLongestWaitMs);
  presenter.join();
  EXPECT_LT(MsSince(start), 400) << "the window's key wakes the idle wait";

  start = std::chrono::steady_clock::now();
  idle.WaitForKeyOrInput(nullptr, 100);
  EXPECT_LT(MsSince(start), 50) << "the key still waits";
  keys.Take();
  start = std::chrono::steady_clock::now();
  idle.WaitForKeyOrInput(nullptr, 100);
  EXPECT_GE(MsSince(start), 80) << "taken: the whole wait";
}

}  // namespace
}  // namespace gris
