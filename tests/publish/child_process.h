/*
 * Runs a program through posix_spawn with its standard output tied to a pipe, and returns that
 * output as whole lines under a timeout. ReadLine moves bytes from the pipe into buffer_ and cuts
 * lines there; NextLine and WaitForLine both read through it and share held_, where a wait parks
 * the lines it passes over. Kill reaps the child, and the destructor calls it before closing the
 * pipe.
 */
#pragma once
// A program run by a test, its standard output read line by line; killed with the
// object unless it ended before.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace gris::publish_test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> argv) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copy, so the program keeps descriptor 1 while both pipe
    // ends close at its exec.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, read could not report the end of the child's output.
    close(out[1]);
    out_ = out[0];
  }
  ~ChildProcess() {
    Kill(SIGKILL);
    if (out_ >= 0) close(out_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }

  // Sends the signal and waits for the end.
  void Kill(int signal_number) {
    if (pid_ <= 0) return;
    kill(pid_, signal_number);
    waitpid(pid_, nullptr, 0);
    // Turns the destructor's later Kill into a no-op, so a pid the system may have reused is not
    // signalled.
    pid_ = -1;
  }

  // The next whole line of output, or nullopt when none comes before the timeout.
  std::optional<std::string> NextLine(milliseconds timeout) {
    if (!held_.empty()) {
      std::string line = std::move(held_.front());
      held_.pop_front();
      return line;
    }
    return ReadLine(timeout);
  }

  // Waits for this line, keeping those before it for NextLine.
  bool WaitForLine(const std::string& wanted, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Looks at newly read lines, not at held_: a line an earlier wait passed over is not found.
    while (auto line = ReadLine(std::chrono::duration_cast<milliseconds>(deadline - Clock::now()))) {
      if (*line == wanted) return true;
      held_.push_back(std::move(*line));
    }
    return false;
  }

 private:
  std::optional<std::string> ReadLine(milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const auto end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      if (out_ < 0) return std::nullopt;
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      pollfd fd = {out_, POLLIN, 0};
      if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) <= 0) return std::nullopt;
      char chunk[4096];
      const ssize_t got = read(out_, chunk, sizeof chunk);
      if (got <= 0) {
        close(out_);
        out_ = -1;
        // Goes round once more to return nullopt through the closed out_; a last piece without a
        // newline stays in buffer_.
        continue;
      }
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::deque<std::string> held_;
};

}  // namespace gris::publish_test
