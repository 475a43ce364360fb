#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/program_path.h"
#include "app/win32_console.h"
#include "app/win32_idle_waiter.h"
#include "support/fake_serial_port.h"
#include "support/win32_pipe.h"

namespace gris {
namespace {

TEST(Win32ProgramPath, IsThisTestsOwnFileWithItsFolder) {
  const std::string path = ProgramPath();
  ASSERT_GT(path.size(), 3u) << path;
  EXPECT_EQ(path.substr(1, 2), ":\\") << "a full path from a drive: " << path;
  const std::string name = "\\gris_app_tests.exe";
  ASSERT_GE(path.size(), name.size());
  EXPECT_EQ(path.substr(path.size() - name.size()), name) << path;
  EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
}

int64_t MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// The idle wait with its console on a pipe that stays open and quiet.
class Win32IdleWait : public ::testing::Test {
 protected:
  Win32Pipe input_;
  Win32Pipe output_;
  Win32Console console_{input_.read_end.Get(), output_.write_end.Get()};
  Win32IdleWaiter idle_{console_};
};

TEST_F(Win32IdleWait, WaitsTheWholeTimeWhenNothingComesAndNeverLonger) {
  FakeSerialPort port;
  auto start = std::chrono::steady_clock::now();
  idle_.WaitForKeyOrInput(&port, 120);
  EXPECT_GE(MsSince(start), 110);
  EXPECT_LT(MsSince(start), 400);

  start = std::chrono::steady_clock::now();
  idle_.WaitForKeyOrInput(&port, 100000);
  EXPECT_GE(MsSince(start), IdleWaiter::kLongestWaitMs - 10);
  EXPECT_LT(MsSince(start), IdleWaiter::kLongestWaitMs + 300) << "bounded by kLongestWaitMs";
}

TEST_F(Win32IdleWait, ReturnsAtOnceForABytePendingOnThePort) {
  FakeSerialPort port;
  port.incoming.push_back(0x2A);
  const auto start = std::chrono::steady_clock::now();
  idle_.WaitForKeyOrInput(&port, IdleWaiter::kLongestWaitMs);
  EXPECT_LT(MsSince(start), 100);
}

TEST_F(Win32IdleWait, AKeyThatComesDuringTheWaitEndsItSoon) {
  FakeSerialPort port;
  std::thread typist([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    input_.Write("q");
  });
  const auto start = std::chrono::steady_clock::now();
  idle_.WaitForKeyOrInput(&port, IdleWaiter::kLongestWaitMs);
  const int64_t waited = MsSince(start);
  typist.join();
  EXPECT_GE(waited, 90);
  EXPECT_LT(waited, 300) << "within a few polling periods of the key, not the whole wait";
  EXPECT_EQ(console_.ReadKey(), 'q');
}

TEST_F(Win32IdleWait, AnEndedInputDoesNotMakeTheWaitSpinOrSleep) {
  input_.write_end.Reset();
  EXPECT_EQ(console_.ReadKey(), Console::kEndOfInput);
  const auto start = std::chrono::steady_clock::now();
  idle_.WaitForKeyOrInput(nullptr, IdleWaiter::kLongestWaitMs);
  EXPECT_LT(MsSince(start), 100) << "the end of the input is a key waiting";
}

}  // namespace
}  // namespace gris
