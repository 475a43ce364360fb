/*
 * Drives PosixConsole through a pseudo-terminal, whose master side types and reads the screen as a
 * user would, and through pipes, which give it an input that ends. The terminal tests look at the
 * mode of the slave side before, during and after a console's life: an answer is typed with echo,
 * keys without, and the first mode is put back. Where memory runs out, the program ends in a child
 * process, so the test can check its message and exit status.
 */
#include "app/posix_console.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "core/out_of_memory.h"

namespace gris {
namespace {

// A pseudo-terminal whose slave side plays the program's terminal.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    // A fatal assertion cannot be used in a constructor, so a failure is only recorded and the
    // test goes on.
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) ADD_FAILURE() << "openpty";
  }
  ~PseudoTerminal() {
    close(master_);
    close(slave_);
  }
  int slave() const { return slave_; }
  void Type(const std::string& text) const {
    ASSERT_EQ(write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // What the terminal showed, echoed or written, before the line `mark` that the
  // test writes last: everything shown before it is then on the way already, so
  // nothing needs a settling time. Waits at most 5 s for the mark.
  std::string ScreenUpTo(Console& console, const std::string& mark) const {
    console.WriteLine(mark);
    // The terminal turns a line end into "\r\n" on its way to the master side.
    const std::string end = mark + "\r\n";
    std::string shown;
    pollfd entry{master_, POLLIN, 0};
    char buffer[256];
    // One read may give part of a line or several lines, so the end of all the text so far is
    // compared. The size is checked first: otherwise the unsigned subtraction would wrap round and
    // compare would throw.
    while (shown.size() < end.size() || shown.compare(shown.size() - end.size(), end.size(), end) != 0) {
      // Giving up adds "(no mark)" to the text, so the caller's comparison fails and prints what
      // was shown instead of hanging.
      if (poll(&entry, 1, 5000) <= 0) return shown + "(no mark)";
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) return shown + "(no mark)";
      shown.append(buffer, static_cast<size_t>(got));
    }
    return shown.substr(0, shown.size() - end.size());
  }
  termios Mode() const {
    termios mode{};
    tcgetattr(slave_, &mode);
    return mode;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

TEST(PosixConsole, AnswersAreTypedWithEchoAndKeysWithout) {
  PseudoTerminal terminal;
  const termios before = terminal.Mode();
  {
    PosixConsole console(terminal.slave(), terminal.slave());
    console.WriteLine("question");
    // Typed while the terminal still has its first mode, so the terminal itself echoes the answer.
    terminal.Type("2 more\n");
    std::string line;
    ASSERT_TRUE(console.ReadLine(&line));
    EXPECT_EQ(line, "2 more");
    EXPECT_EQ(terminal.ScreenUpTo(console, "#1"), "question\r\n2 more\r\n");

    EXPECT_FALSE(console.KeyWaiting());
    EXPECT_EQ(terminal.Mode().c_lflag & (ICANON | ECHO), 0u) << "key mode: no line, no echo";
    terminal.Type("gQ");
    console.WaitForKeyFor(1000);
    ASSERT_TRUE(console.KeyWaiting());
    EXPECT_EQ(console.ReadKey(), 'g');
    EXPECT_EQ(console.ReadKey(), 'Q');
    EXPECT_EQ(terminal.ScreenUpTo(console, "#2"), "") << "keys are not echoed";

    // A further answer is read as a line again, and keys follow it without echo.
    terminal.Type("x\n");
    ASSERT_TRUE(console.ReadLine(&line));
    EXPECT_EQ(line, "x");
    // ReadLine goes back to key mode by itself, before a key is asked for.
    EXPECT_EQ(terminal.Mode().c_lflag & (ICANON | ECHO), 0u);
    console.KeyWaiting();
  }
  // Read after the console's destructor has run at the end of the block.
  const termios after = terminal.Mode();
  EXPECT_EQ(after.c_lflag, before.c_lflag) << "the terminal's mode is given back";
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
}

TEST(PosixConsole, WhatIsTypedAfterTheAnswerIsNotEchoed) {
  PseudoTerminal terminal;
  PosixConsole console(terminal.slave(), terminal.slave());
  terminal.Type("3\n");
  std::string line;
  ASSERT_TRUE(console.ReadLine(&line));
  EXPECT_EQ(terminal.Mode().c_lflag & ECHO, 0u) << "echo ends with the answer";
  terminal.Type("xyz");  // typed while the program opens its port and its window
  console.WriteLine("Erreur d'initialisation graphique");
  for (char key : std::string("xyz")) EXPECT_EQ(console.ReadKey(), key);  // all taken in
  // The screen holds the echoed 3 and the message, but no xyz.
  EXPECT_EQ(terminal.ScreenUpTo(console, "#"), "3\r\nErreur d'initialisation graphique\r\n");
}

TEST(PosixConsole, RunningOutOfMemoryGivesTheTerminalBack) {
  PseudoTerminal terminal;
  const termios before = terminal.Mode();
  // The child inherits the pseudo-terminal, so the mode it leaves is seen here. Exiting a process
  // does not run the destructors of local objects, so the mode has to be given back on the way out
  // through FailOutOfMemory.
  EXPECT_EXIT(
      {
        PosixConsole console(terminal.slave(), terminal.slave());
        console.KeyWaiting();  // key mode: no echo, no line
        FailOutOfMemory();
      },
      ::testing::ExitedWithCode(1), "memoire insuffisante");
  EXPECT_EQ(terminal.Mode().c_lflag, before.c_lflag) << "echo and lines are back";
}

TEST(PosixConsole, AnyMemoryRequestThatFailsEndsTheProgramWithTheMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reports an impossible request itself, before any handler";
#else
  // The handler is set in the child only, so the other tests of this process keep theirs.
  EXPECT_EXIT(
      {
        EndProgramWhenMemoryRunsOut();
        std::string text;
        text.reserve(size_t{1} << 46);  // 64 TiB: more than any machine can give
      },
      ::testing::ExitedWithCode(1), "memoire insuffisante");
#endif
}

TEST(PosixConsole, InputFromAPipeEndsAsEndOfInputForever) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "3\nab", 4), 4);
  // With the write end closed, the reader meets the end of input after the four bytes; left open,
  // a read would wait for more.
  close(fds[1]);
  PosixConsole console(fds[0], STDOUT_FILENO);
  std::string line;
  ASSERT_TRUE(console.ReadLine(&line));
  EXPECT_EQ(line, "3");
  ASSERT_TRUE(console.KeyWaiting());
  EXPECT_EQ(console.ReadKey(), 'a');
  EXPECT_EQ(console.ReadKey(), 'b');
  // Asked repeatedly, because the end must count as a waiting key each time and not just once.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(console.KeyWaiting());
    EXPECT_EQ(console.ReadKey(), Console::kEndOfInput);
  }
  EXPECT_FALSE(console.ReadLine(&line));
  EXPECT_EQ(console.PollDescriptor(), -1) << "an ended input must not be polled again";
  console.WaitForKeyFor(-1);  // returns at once: nothing more will come
  close(fds[0]);
}

TEST(PosixConsole, LastLineWithoutLineEndStillCounts) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "12", 2), 2);
  close(fds[1]);
  PosixConsole console(fds[0], STDOUT_FILENO);
  std::string line;
  ASSERT_TRUE(console.ReadLine(&line));
  // The end of input closes the line "12"; only the next call, with nothing left to read, fails.
  EXPECT_EQ(line, "12");
  EXPECT_FALSE(console.ReadLine(&line));
  close(fds[0]);
}

}  // namespace
}  // namespace gris
