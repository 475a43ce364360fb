/*
 * Checks Win32Console on inputs that are no console, namely a pipe, a file and no handle at all,
 * and on an output pipe that the test reads back. Bytes come in as lines or as keys from one
 * shared stream, so ReadKey goes on where ReadLine stopped. Once the stream is used up, its end is
 * reported again and again as a key. Input is read by a thread, so tests wait with WaitForKeyFor
 * before they expect a byte or the end.
 */
#include "app/win32_console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/win32_pipe.h"

namespace gris {
namespace {

int64_t MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

TEST(Win32ConsoleFromAPipe, ReadsTheAnswerThenKeysThenEndsForever) {
  Win32Pipe input;
  Win32Pipe output;
  input.Write("COM3\r\nqx");
  // A pipe ends only once its write end is closed; while it is open, the reader just finds nothing
  // yet.
  input.write_end.Reset();  // the writer is gone: the input ends after these bytes
  Win32Console console(input.read_end.Get(), output.write_end.Get());

  std::string line;
  ASSERT_TRUE(console.ReadLine(&line));
  EXPECT_EQ(line, "COM3") << "the Windows line end is not part of the answer";
  EXPECT_TRUE(console.KeyWaiting());
  EXPECT_EQ(console.ReadKey(), 'q');
  EXPECT_EQ(console.ReadKey(), 'x');
  console.WaitForKeyFor(1000);  // the end is read as the bytes are, by a thread
  // Reading the end does not use it up, so a caller that asks again gets the same answer and does
  // not block.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(console.KeyWaiting()) << "the end is there at once, every time";
    EXPECT_EQ(console.ReadKey(), Console::kEndOfInput);
  }
  EXPECT_FALSE(console.ReadLine(&line));
  EXPECT_TRUE(console.InputEnded());
  EXPECT_EQ(console.WaitableInput(), nullptr) << "nothing to wait for after the end";
  const auto start = std::chrono::steady_clock::now();
  // A negative time means no limit, so this would hang if the ended input did not count as
  // something to read.
  console.WaitForKeyFor(-1);
  EXPECT_LT(MsSince(start), 1000) << "nothing waits on an ended input";
}

TEST(Win32ConsoleFromAPipe, LastLineWithoutLineEndStillCounts) {
  Win32Pipe input;
  Win32Pipe output;
  input.Write("COM12");
  input.write_end.Reset();
  Win32Console console(input.read_end.Get(), output.write_end.Get());
  std::string line;
  ASSERT_TRUE(console.ReadLine(&line));
  EXPECT_EQ(line, "COM12");
  // The end of the input closed the line "COM12"; it must not give a second, empty one.
  EXPECT_FALSE(console.ReadLine(&line));
}

TEST(Win32ConsoleFromAPipe, AKeyWaitsOnlyOnceAByteCame) {
  Win32Pipe input;
  Win32Pipe output;
  Win32Console console(input.read_end.Get(), output.write_end.Get());
  EXPECT_FALSE(console.KeyWaiting());
  // The write end is still open, so an empty pipe is not taken for an ended input.
  EXPECT_FALSE(console.InputEnded());

  auto start = std::chrono::steady_clock::now();
  console.WaitForKeyFor(100);
  EXPECT_GE(MsSince(start), 90) << "no key: the whole wait";
  EXPECT_FALSE(console.KeyWaiting());

  // A byte that comes during an unbounded wait ends it.
  std::thread typist([&input] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    input.Write("z");
  });
  start = std::chrono::steady_clock::now();
  console.WaitForKeyFor(-1);
  // Taken before the join, so that only the wait is measured. The thread may have begun its 150 ms
  // before the clock was read, hence the lower limit of 100.
  const int64_t waited = MsSince(start);
  typist.join();
  EXPECT_GE(waited, 100);
  EXPECT_LT(waited, 1000);
  EXPECT_TRUE(console.KeyWaiting()) << "the wait ends for the key, not before";
  EXPECT_EQ(console.ReadKey(), 'z');
  EXPECT_FALSE(console.KeyWaiting());
}

TEST(Win32ConsoleFromAFile, EveryByteIsAKeyThenTheEnd) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "gris-keys.txt";
  // Binary mode keeps the line feed a single byte, so the file gives three keys. The unnamed
  // stream closes at the end of the statement, and the bytes are in the file before it is opened
  // again.
  std::ofstream(path, std::ios::binary) << "a\nb";
  UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file.Valid());
  Win32Pipe output;
  {
    // Lives in a block of its own, so that it is gone before the handle it reads from is closed.
    Win32Console console(file.Get(), output.write_end.Get());
    for (const int expected : {int{'a'}, int{'\n'}, int{'b'}, Console::kEndOfInput}) {
      console.WaitForKeyFor(1000);
      EXPECT_TRUE(console.KeyWaiting());
      EXPECT_EQ(console.ReadKey(), expected);
    }
  }
  // Must come before the removal: the file was opened without delete sharing, and Windows refuses
  // to delete it while the handle is open.
  file.Reset();
  std::filesystem::remove(path);
}

TEST(Win32ConsoleOutput, WritesEachLineWholeWithTheWindowsLineEnd) {
  Win32Pipe input;
  Win32Pipe output;
  Win32Console console(input.read_end.Get(), output.write_end.Get());
  console.WriteLine("lecture fichier .ini");
  console.WriteLine("");
  // The empty line is written too, as a line end alone.
  EXPECT_EQ(output.ReadAvailable(), "lecture fichier .ini\r\n\r\n");
}

TEST(Win32ConsoleOutput, ALineToAnOutputThatWentAwayIsDropped) {
  Win32Pipe input;
  Win32Pipe output;
  Win32Console console(input.read_end.Get(), output.write_end.Get());
  // With the read end closed, a write to the pipe fails instead of waiting for a reader.
  output.read_end.Reset();
  console.WriteLine("nobody reads this");  // neither blocks nor ends the program
  SUCCEED();
}

TEST(Win32ConsoleWithoutInput, NoStandardInputIsAnEndedInput) {
  Win32Pipe output;
  Win32Console console(nullptr, output.write_end.Get());
  // The end counts as a waiting key, so a loop that polls first still gets to read it.
  EXPECT_TRUE(console.KeyWaiting());
  EXPECT_EQ(console.ReadKey(), Console::kEndOfInput);
  std::string line;
  EXPECT_FALSE(console.ReadLine(&line));
}

}  // namespace
}  // namespace gris
