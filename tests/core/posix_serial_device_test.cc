/*
 * Opens the slave side of pseudo-terminals with OpenSerialDevice and inspects the outcome through
 * the descriptor that PtyPair holds on the same terminal. A success is judged by the line settings
 * read back afterwards. A refusal is judged by errno, the message, the state of the UniqueFd and,
 * in two tests, the number of open descriptors. For the session case a forked child takes the
 * terminal as its own, and pipes tell each side when the other is ready or done.
 */
#include "core/posix_serial_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "core/posix_line_speed.h"
#include "core/serial_errors.h"
#include "support/pty_pair.h"

namespace gris {
namespace {

// Sets the slave's HUPCL, VMIN and speed to known values that no mode below asks
// for, so that what the opening changed and what it left can both be seen.
void PresetLine(int slave, bool hupcl) {
  termios line{};
  ASSERT_EQ(tcgetattr(slave, &line), 0);
  line.c_cflag = hupcl ? (line.c_cflag | HUPCL) : (line.c_cflag & ~static_cast<tcflag_t>(HUPCL));
  // VMIN 5 and VTIME 3 differ from what the cases expect afterwards (0 or 1, and 0), so a setting
  // left unwritten shows up.
  line.c_cc[VMIN] = 5;
  line.c_cc[VTIME] = 3;
  ASSERT_EQ(cfsetspeed(&line, B9600), 0);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &line), 0);
}

TEST(OpenSerialDeviceTest, SetsTheLineRawAsTheModeAsks) {
  struct Case {
    bool preset_hupcl;
    RawLineMode mode;
    bool hupcl;
    int vmin;
    int32_t baud;
    bool arbitrary;
  };
  // HUPCL is set when asked for and otherwise left as found, so the second case keeps its preset
  // flag. A baud rate of 0 leaves the preset 9600, while 123456 has no B constant and must be
  // reported as arbitrary.
  const Case cases[] = {
      {false, {.drop_lines_on_close = true, .min_read_bytes = 0, .baud_rate = 0}, true, 0, 9600,
       false},
      {true, {.drop_lines_on_close = false, .min_read_bytes = 1, .baud_rate = 0}, true, 1, 9600,
       false},
      {false, {.drop_lines_on_close = false, .min_read_bytes = 1, .baud_rate = 123456}, false, 1,
       123456, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "preset HUPCL " << c.preset_hupcl << ", baud "
                                    << c.mode.baud_rate);
    PtyPair pty;
    PresetLine(pty.Slave(), c.preset_hupcl);
    UniqueFd fd;
    std::string error;
    ASSERT_TRUE(OpenSerialDevice(pty.SlavePath(), c.mode, &fd, &error)) << error;
    ASSERT_TRUE(fd.Valid());

    termios line{};
    ASSERT_EQ(tcgetattr(pty.Slave(), &line), 0);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INPCK), 0u);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ((line.c_cflag & HUPCL) != 0, c.hupcl);
    EXPECT_EQ(line.c_cc[VMIN], c.vmin);
    EXPECT_EQ(line.c_cc[VTIME], 0);
    LineSpeed speed;
    ASSERT_TRUE(ReadLineSpeed(pty.Slave(), &speed));
    EXPECT_EQ(speed.output_baud_rate, c.baud);
    EXPECT_EQ(speed.arbitrary, c.arbitrary);
  }
}

TEST(OpenSerialDeviceTest, ASecondOpeningIsRefusedAsBusy) {
  PtyPair pty;
  UniqueFd first;
  std::string error;
  ASSERT_TRUE(OpenSerialDevice(pty.SlavePath(), RawLineMode{}, &first, &error)) << error;
  UniqueFd second;
  // Cleared first, so that the EBUSY checked below can come only from this call.
  errno = 0;
  EXPECT_FALSE(OpenSerialDevice(pty.SlavePath(), RawLineMode{}, &second, &error));
  // Refused by the exclusive flag at open(), or, for root, by the advisory lock.
  EXPECT_EQ(errno, EBUSY) << error;
  EXPECT_FALSE(second.Valid());
}

TEST(OpenSerialDeviceTest, ARefusalNamesItsStepKeepsErrnoAndLeaksNothing) {
  struct Case {
    const char* path;
    int error_number;
    const char* step;
  };
  const int descriptors = OpenDescriptorCount();
  // /dev/null opens but is no terminal, the second path does not exist, and /tmp is a directory,
  // which cannot be opened for writing.
  for (const Case& c : {Case{"/dev/null", ENOTTY, "not a serial device"},
                        Case{"/nonexistent/gris-port", ENOENT, "cannot open the device"},
                        Case{"/tmp", EISDIR, "cannot open the device"}}) {
    UniqueFd fd;
    std::string error;
    errno = 0;
    EXPECT_FALSE(OpenSerialDevice(c.path, RawLineMode{}, &fd, &error)) << c.path;
    EXPECT_EQ(errno, c.error_number) << c.path;
    EXPECT_EQ(error, c.step) << c.path;
    EXPECT_FALSE(fd.Valid()) << c.path;
  }
  // Each UniqueFd is gone by now, so a higher count would mean a refused opening had kept its
  // descriptor.
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

// A child process that starts a session of its own with the pseudo-terminal's
// slave as its controlling terminal, as a shell on a terminal does, and keeps it
// until End.
class SessionOnTerminal {
 public:
  explicit SessionOnTerminal(const std::string& path) {
    // ready carries one byte from child to parent once the session stands; end_ carries nothing,
    // and closing its write end tells the child to leave.
    int ready[2];
    if (pipe(ready) != 0 || pipe(end_) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      close(ready[0]);
      // The child must drop its own copy of the write end, or its read below would never see the
      // end of the pipe.
      close(end_[1]);
      char byte = 1;
      // setsid comes first because only a session leader without a terminal can take one with
      // TIOCSCTTY.
      const int fd = setsid() < 0 ? -1 : ::open(path.c_str(), O_RDWR);
      const bool made = fd >= 0 && ioctl(fd, TIOCSCTTY, 0) == 0;
      if (made && write(ready[1], &byte, 1) != 1) _exit(1);
      close(ready[1]);  // without a byte: the session could not be made
      if (read(end_[0], &byte, 1) < 0) _exit(1);
      _exit(0);
    }
    // With the parent's copy closed, the read below returns 0 instead of blocking when the child
    // closes its end without a byte.
    close(ready[1]);
    close(end_[0]);
    char byte = 0;
    started_ = child_ > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  ~SessionOnTerminal() { End(); }

  bool Started() const { return started_; }
  // The child ends, and with it the session: the terminal is nobody's again.
  void End() {
    if (child_ <= 0) return;
    close(end_[1]);
    // Waiting makes sure the child is gone before the caller opens the terminal again.
    waitpid(child_, nullptr, 0);
    // Makes a second End, such as the destructor's after an explicit call, do nothing.
    child_ = -1;
  }

 private:
  pid_t child_ = -1;
  int end_[2] = {-1, -1};
  bool started_ = false;
};

TEST(OpenSerialDeviceTest, TheTerminalOfASessionIsLeftAloneUntilTheSessionEnds) {
  PtyPair pty;
  termios before{};
  ASSERT_EQ(tcgetattr(pty.Slave(), &before), 0);
  ASSERT_NE(before.c_lflag & ICANON, 0u) << "a fresh terminal is in line mode";
  SessionOnTerminal session(pty.SlavePath());
  ASSERT_TRUE(session.Started());

  const int descriptors = OpenDescriptorCount();
  UniqueFd fd;
  std::string error;
  errno = 0;
  EXPECT_FALSE(OpenSerialDevice(pty.SlavePath(), RawLineMode{}, &fd, &error));
  EXPECT_EQ(errno, kSessionTerminalError);
  EXPECT_EQ(error, "the terminal of a session (a shell or a login), not a device");
  EXPECT_FALSE(fd.Valid());
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
  // Untouched: still in line mode, not locked, not made exclusive.
  termios after{};
  ASSERT_EQ(tcgetattr(pty.Slave(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  // This lock belongs to another open of the terminal, so it would fail if the refused opening
  // still held one. It is released at once, or it would stand in the way of the opening at the
  // end.
  EXPECT_EQ(flock(pty.Slave(), LOCK_EX | LOCK_NB), 0);
  ASSERT_EQ(flock(pty.Slave(), LOCK_UN), 0);

  session.End();
  EXPECT_TRUE(OpenSerialDevice(pty.SlavePath(), RawLineMode{}, &fd, &error)) << error;
}

}  // namespace
}  // namespace gris
