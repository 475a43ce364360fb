/*
 * Checks the program's own path, the stop signals, and the waits that a signal, a console key or a
 * window key must end early. The console's input is a pipe held open, so a wait ends by what the
 * test does or by its time limit, not by the end of input. The signal is a real one, raised in the
 * test process itself.
 */
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/posix_console.h"
#include "app/posix_idle_waiter.h"
#include "app/posix_key_wait.h"
#include "app/program_path.h"
#include "core/posix_stop_signals.h"
#include "support/key_wait_checks.h"

namespace gris {
namespace {

TEST(ProgramPath, IsThisTestsOwnFile) {
  const std::string path = ProgramPath();
  // Tied to the name of the test executable: renaming that means changing this text.
  EXPECT_NE(path.find("gris_app_tests"), std::string::npos) << path;
  EXPECT_EQ(path.front(), '/');
}

// A pipe that plays the console's input and stays open, so that nothing waits on it.
class QuietInput {
 public:
  QuietInput() { EXPECT_EQ(pipe(ends_), 0); }
  ~QuietInput() {
    close(ends_[0]);
    close(ends_[1]);
  }
  int ReadEnd() const { return ends_[0]; }
  void Type(char key) { EXPECT_EQ(write(ends_[1], &key, 1), 1); }

 private:
  int ends_[2] = {-1, -1};
};

// Uses the steady clock, so that setting the system's time cannot spoil a measured wait.
int64_t MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

TEST(ProcessStopSignals, ASignalIsRequestedAndWakesTheIdleWaitAtOnce) {
  QuietInput input;
  PosixConsole console(input.ReadEnd(), STDOUT_FILENO);
  ProcessStopSignals stop;
  PosixIdleWaiter idle(console, &stop);
  EXPECT_FALSE(stop.Requested());

  auto start = std::chrono::steady_clock::now();
  idle.WaitForKeyOrInput(nullptr, 100);
  // Allows 10 ms less than the 100 asked for.
  EXPECT_GE(MsSince(start), 90) << "nothing to wake for: the whole wait";

  // Without the handler that `stop` installs, SIGTERM would end the test program. The signal
  // arrives before the wait begins, so it has to be remembered to end it.
  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_TRUE(stop.Requested());
  start = std::chrono::steady_clock::now();
  idle.WaitForKeyOrInput(nullptr, IdleWaiter::kLongestWaitMs);
  EXPECT_LT(MsSince(start), 400) << "the signal wakes the wait";
}

TEST(ProcessStopSignals, TheActionsBeforeAreGivenBack) {
  struct sigaction before {};
  // A null new action only reads the present one.
  ASSERT_EQ(sigaction(SIGHUP, nullptr, &before), 0);
  {
    ProcessStopSignals stop;
    struct sigaction during {};
    ASSERT_EQ(sigaction(SIGHUP, nullptr, &during), 0);
    EXPECT_NE(during.sa_handler, before.sa_handler);
  }
  struct sigaction after {};
  ASSERT_EQ(sigaction(SIGHUP, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(PosixKeyWait, AWindowKeyOrAConsoleKeyEndsTheWaitAtOnce) {
  QuietInput input;
  PosixConsole console(input.ReadEnd(), STDOUT_FILENO);
  WindowKeys keys;
  PosixKeyWait wait(console, keys);
  CheckAKeyOfEitherPlaceEndsTheWait(wait, keys, [&input] { input.Type('n'); });
}

TEST(PosixKeyWait, TheIdleWaitWakesForAWindowKeyUntilItIsTaken) {
  QuietInput input;
  PosixConsole console(input.ReadEnd(), STDOUT_FILENO);
  WindowKeys keys;
  PosixKeyWait wait(console, keys);
  PosixIdleWaiter idle(console, nullptr, &wait);
  CheckTheIdleWaitWakesForAWindowKey(idle, keys);
}

}  // namespace
}  // namespace gris
