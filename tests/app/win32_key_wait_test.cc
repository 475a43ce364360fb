// The Windows wait for a key from the console (here a pipe) or the window.
#include "app/win32_key_wait.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "app/win32_console.h"
#include "app/win32_idle_waiter.h"
#include "display/window_keys.h"
#include "support/key_wait_checks.h"
#include "support/win32_pipe.h"

namespace gris {
namespace {

class Win32KeyWaitTest : public ::testing::Test {
 protected:
  Win32Pipe input;
  Win32Pipe output;
  Win32Console console{input.read_end.Get(), output.write_end.Get()};
  WindowKeys keys;
  Win32KeyWait wait{console, keys};
};

TEST_F(Win32KeyWaitTest, AWindowKeyOrAConsoleKeyEndsTheWaitAtOnce) {
  CheckAKeyOfEitherPlaceEndsTheWait(wait, keys, [this] { input.Write("n"); });
}

TEST_F(Win32KeyWaitTest, TheIdleWaitWakesForAWindowKeyUntilItIsTaken) {
  Win32IdleWaiter idle(console, nullptr, &wait);
  CheckTheIdleWaitWakesForAWindowKey(idle, keys);
}

}  // namespace
}  // namespace gris
