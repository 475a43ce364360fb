/*
 * Runs two things against the real system: the path the program finds for its own executable, and
 * how long the idle wait lasts over a console made of pipes. One path test starts a copy of this
 * executable as a child process, which hands its answer back through a file. The wait tests time
 * each wait on the steady clock, with a little slack below and more above for a busy machine.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
  // The lengths are asserted before each substr, which would throw or wrap on a shorter path. The
  // drive letter itself is skipped: of "C:\x" only ":\" is compared.
  ASSERT_GT(path.size(), 3u) << path;
  EXPECT_EQ(path.substr(1, 2), ":\\") << "a full path from a drive: " << path;
  const std::string name = "\\gris_app_tests.exe";
  ASSERT_GE(path.size(), name.size());
  EXPECT_EQ(path.substr(path.size() - name.size()), name) << path;
  EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
}

// Run as itself, this test copies the test program into a folder whose name the
// ANSI code page cannot write and runs the copy on this same test, which then
// only writes what ProgramPath gives it into the file GRIS_PROGRAM_PATH_TO names.
TEST(Win32ProgramPath, FromAFolderNamedOutsideTheCodePageIsAPathTheLibraryOpens) {
  namespace fs = std::filesystem;
  // The child inherits the variable and returns here, before it could copy and start itself again
  // without end.
  if (const char* to = std::getenv("GRIS_PROGRAM_PATH_TO")) {
    std::ofstream(to, std::ios::binary) << ProgramPath();
    return;
  }
  const fs::path folder = fs::temp_directory_path() / L"gris-\x041F\x0440\x0438\x0432\x0435\x0442";
  // A run that stopped at a failed assertion leaves its folder behind, and copy_file reports an
  // error when the target exists.
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path copy = folder / "gris_app_tests.exe";
  fs::copy_file(fs::path(ProgramPath()), copy);
  const fs::path answer = fs::temp_directory_path() / "gris-program-path.txt";
  // Without this, a copy that wrote nothing could pass on the answer of an earlier run.
  fs::remove(answer);

  ::SetEnvironmentVariableW(L"GRIS_PROGRAM_PATH_TO", answer.c_str());
  // The quotes keep a temporary path with spaces in one argument. The string is not const because
  // CreateProcessW may write into the command line it is given.
  std::wstring command = L"\"" + copy.wstring() + L"\" --gtest_filter=" +
                         L"Win32ProgramPath.FromAFolderNamedOutsideTheCodePageIsAPathTheLibraryOpens";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const bool started = ::CreateProcessW(copy.c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &startup, &process);
  ::SetEnvironmentVariableW(L"GRIS_PROGRAM_PATH_TO", nullptr);
  // Asserted only after the variable is cleared, since a failure leaves the test here and a
  // repeated run would then take the child's branch.
  ASSERT_TRUE(started);
  ::WaitForSingleObject(process.hProcess, 60000);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);

  std::ifstream in(answer, std::ios::binary);
  std::string path;
  std::getline(in, path);
  ASSERT_FALSE(path.empty()) << "the copy found no path of its own";
  std::FILE* file = std::fopen(path.c_str(), "rb");  // as the settings file is opened
  EXPECT_NE(file, nullptr) << path;
  if (file != nullptr) std::fclose(file);
  EXPECT_TRUE(fs::equivalent(fs::path(path), copy)) << path;
  // Windows refuses to delete a file that is still open this way, so the stream is closed before
  // the removal.
  in.close();
  fs::remove(answer);
  fs::remove_all(folder);
}

// Cuts to whole milliseconds, so 119.9 ms counts as 119; the slack in the lower bounds covers
// this.
int64_t MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// The idle wait with its console on a pipe that stays open and quiet.
class Win32IdleWait : public ::testing::Test {
 protected:
  // The order matters: the console is built from the pipes' handles and the waiter from the
  // console, and they are destroyed in reverse.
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

  // Asked for 100000 ms, the wait must still end near kLongestWaitMs, so a caller with a longer
  // time to pass has to call again.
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
  // Taken before the join, so the thread's end is not counted. The typist may start sleeping
  // shortly before the clock is read, hence 90 and not 100 as the lower bound.
  const int64_t waited = MsSince(start);
  typist.join();
  EXPECT_GE(waited, 90);
  EXPECT_LT(waited, 300) << "within a few polling periods of the key, not the whole wait";
  EXPECT_EQ(console_.ReadKey(), 'q');
}

TEST_F(Win32IdleWait, TheEndOfTheInputWakesItOnceThenNoMore) {
  // Closing the write end makes the pipe report its end. With no port given, only the console can
  // cut these waits short, and once ReadKey has returned the end, the next wait lasts its full 150
  // ms.
  input_.write_end.Reset();
  auto start = std::chrono::steady_clock::now();
  idle_.WaitForKeyOrInput(nullptr, IdleWaiter::kLongestWaitMs);
  EXPECT_LT(MsSince(start), 100) << "the end is there to be read";
  EXPECT_EQ(console_.ReadKey(), Console::kEndOfInput);

  // A run with options goes on after its input ended: its waits must still wait.
  start = std::chrono::steady_clock::now();
  idle_.WaitForKeyOrInput(nullptr, 150);
  EXPECT_GE(MsSince(start), 140);
}

}  // namespace
}  // namespace gris
