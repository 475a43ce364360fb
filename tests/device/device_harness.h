#pragma once
// Runs build/gris-device as a child process and plays the program on the other
// side of its port with plain POSIX calls.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace gris::device_test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline std::string DeviceBinary() {
  if (const char* dir = std::getenv("GRIS_BUILD_DIR")) return std::string(dir) + "/gris-device";
  return GRIS_DEVICE_BINARY;
}

// A fresh folder under /tmp, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gris-device-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  // The fake program path whose folder holds ports/.
  std::string Program() const { return (path_ / "gris").string(); }
  std::string Link(int com) const { return (path_ / "ports" / ("COM" + std::to_string(com))).string(); }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A binary PGM (P5) of width x height with the given grey levels.
inline std::string Pgm(int width, int height, const std::vector<std::uint8_t>& pixels) {
  std::string text = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  text.append(pixels.begin(), pixels.end());
  return text;
}

// The child process, with its standard output and error collected.
class DeviceProcess {
 public:
  explicit DeviceProcess(const std::vector<std::string>& args) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> all = {DeviceBinary()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
  }
  ~DeviceProcess() {
    if (pid_ > 0 && !exit_code_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) ::close(out_fd_);
    if (err_fd_ >= 0) ::close(err_fd_);
  }
  DeviceProcess(const DeviceProcess&) = delete;
  DeviceProcess& operator=(const DeviceProcess&) = delete;

  bool started() const { return pid_ > 0; }
  void Signal(int signal_number) { ::kill(pid_, signal_number); }

  // Waits until a whole line of standard output matches `pattern`; gives it.
  std::optional<std::string> WaitForLine(const std::string& pattern, milliseconds timeout) {
    const std::regex re(pattern);
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      std::istringstream lines(out_);
      std::string line;
      for (int index = 0; std::getline(lines, line); ++index) {
        if (index >= scanned_ && !lines.eof() && std::regex_search(line, re)) {
          scanned_ = index + 1;
          return line;
        }
      }
      if (Clock::now() >= deadline || !Collect(deadline)) return std::nullopt;
    }
  }

  // Waits for the end of the child: its exit code, or nullopt on timeout.
  std::optional<int> Wait(milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!exit_code_) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (Clock::now() >= deadline) return std::nullopt;
      Collect(std::min(deadline, Clock::now() + milliseconds(20)));
    }
    while (Collect(Clock::now())) {
    }
    return exit_code_;
  }

  // Takes in whatever the child writes over `span`, so that out() and err() are
  // up to date at its end.
  void CollectFor(milliseconds span) {
    const auto deadline = Clock::now() + span;
    while (Clock::now() < deadline && Collect(deadline)) {
    }
  }

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  // Reads what the child wrote until the deadline or some output came; false
  // when both pipes are at their end.
  bool Collect(Clock::time_point deadline) {
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (::poll(fds, 2, static_cast<int>(std::max<long long>(0, left))) <= 0) return fds[0].fd >= 0;
    bool open = false;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) {
        open = true;
        continue;
      }
      char buffer[4096];
      const ssize_t count = ::read(fds[i].fd, buffer, sizeof buffer);
      if (count > 0) {
        (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(count));
        open = true;
      }
    }
    return open;
  }

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
  int scanned_ = 0;
  std::optional<int> exit_code_;
};

// The program's side of the port: the link opened raw, as gris opens it.
class Peer {
 public:
  // Opens `link` once it exists (waiting up to `timeout`).
  bool Open(const std::string& link, milliseconds timeout = milliseconds(5000)) {
    const auto deadline = Clock::now() + timeout;
    while ((fd_ = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) < 0) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(milliseconds(10));
    }
    termios mode;
    if (::tcgetattr(fd_, &mode) != 0) return false;
    ::cfmakeraw(&mode);
    ::tcsetattr(fd_, TCSANOW, &mode);
    ::tcflush(fd_, TCIOFLUSH);
    return true;
  }
  ~Peer() { Close(); }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }

  // Reads up to n bytes, waiting at most `gap` for each next byte. Sets hung_up()
  // when the line is closed from the device's side.
  std::vector<std::uint8_t> Read(std::size_t n, milliseconds gap = milliseconds(3000)) {
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < n) {
      pollfd fd = {fd_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(gap.count())) <= 0) break;
      std::uint8_t buffer[65536];
      const ssize_t count = ::read(fd_, buffer, std::min(sizeof buffer, n - bytes.size()));
      if (count <= 0) {
        if (count < 0 && errno == EAGAIN) continue;
        hung_up_ = true;
        break;
      }
      bytes.insert(bytes.end(), buffer, buffer + count);
      last_byte_at_ = Clock::now();
    }
    return bytes;
  }

  // Reads one whole frame: false when it did not arrive whole.
  bool ReadFrame(int* width, int* height, std::vector<std::uint8_t>* pixels,
                 milliseconds gap = milliseconds(3000)) {
    const auto header = Read(2, gap);
    if (header.size() != 2) return false;
    *width = header[0];
    *height = header[1];
    const std::size_t count = static_cast<std::size_t>(*width) * *height;
    *pixels = Read(count, gap);
    return pixels->size() == count;
  }

  void Send(std::vector<std::uint8_t> bytes) {
    [[maybe_unused]] const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
  }
  void Ack(std::uint8_t status) { Send({255, status}); }

  bool hung_up() const { return hung_up_; }
  Clock::time_point last_byte_at() const { return last_byte_at_; }

 private:
  int fd_ = -1;
  bool hung_up_ = false;
  Clock::time_point last_byte_at_;
};

}  // namespace gris::device_test
