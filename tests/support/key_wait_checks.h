#pragma once

// What every platform's wait for keys must do, checked the same way on each: the
// platform's test gives its own wait, idle wait and a way to type on its console.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "app/idle_waiter.h"
#include "app/key_wait.h"
#include "display/window_keys.h"

namespace gris {

inline int64_t MsSinceStart(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// A key typed in the window from the presenter's thread, after `delay_ms`.
inline std::thread TypeInWindowAfter(WindowKeys& keys, int delay_ms, int key) {
  return std::thread([&keys, delay_ms, key] {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    keys.Add(key);
  });
}

// A window key, and then a console key, each end the wait at once; nothing does once
// the window's key is taken.
inline void CheckAKeyOfEitherPlaceEndsTheWait(KeyWait& wait, WindowKeys& keys,
                                              const std::function<void()>& type_on_console) {
  auto start = std::chrono::steady_clock::now();
  std::thread presenter = TypeInWindowAfter(keys, 50, 'g');
  wait.WaitForKey(5000);
  presenter.join();
  EXPECT_GE(MsSinceStart(start), 40);
  EXPECT_LT(MsSinceStart(start), 1000) << "the window's key wakes the wait";
  ASSERT_EQ(keys.Take(), 'g');

  start = std::chrono::steady_clock::now();
  wait.WaitForKey(100);
  EXPECT_GE(MsSinceStart(start), 80) << "the key taken, nothing wakes the wait";

  type_on_console();
  start = std::chrono::steady_clock::now();
  wait.WaitForKey(5000);
  EXPECT_LT(MsSinceStart(start), 1000) << "the console's key wakes it";
}

// The idle wait, given the window's keys, wakes for one and stays awake while it
// waits; once it is taken, the idle wait lasts its whole time again.
inline void CheckTheIdleWaitWakesForAWindowKey(IdleWaiter& idle, WindowKeys& keys) {
  auto start = std::chrono::steady_clock::now();
  std::thread presenter = TypeInWindowAfter(keys, 50, 'r');
  idle.WaitForKeyOrInput(nullptr, IdleWaiter::kLongestWaitMs);
  presenter.join();
  EXPECT_LT(MsSinceStart(start), 400) << "the window's key wakes the idle wait";

  start = std::chrono::steady_clock::now();
  idle.WaitForKeyOrInput(nullptr, 100);
  EXPECT_LT(MsSinceStart(start), 50) << "the key still waits";
  keys.Take();
  start = std::chrono::steady_clock::now();
  idle.WaitForKeyOrInput(nullptr, 100);
  EXPECT_GE(MsSinceStart(start), 80) << "taken: the whole wait";
}

}  // namespace gris
