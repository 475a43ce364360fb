#pragma once

// A private virtual X display for the tests of the real window, and the window read
// back from the screen.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace gris::xtest {

inline bool InPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Sets environment variables for one test and puts the old values back.
class EnvironmentGuard {
 public:
  EnvironmentGuard() = default;
  EnvironmentGuard(const EnvironmentGuard&) = delete;
  EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;
  ~EnvironmentGuard() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }
  void Set(const std::string& name, const char* value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name.c_str(), value, 1);
    } else {
      unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// An Xvfb server on a free display number, which it picks and reports itself;
// ended and waited for when the object goes.
class VirtualDisplay {
 public:
  VirtualDisplay() = default;
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  ~VirtualDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool Start(const std::string& screen = "800x600x24") {
    int report[2];
    if (pipe(report) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      const std::string fd = std::to_string(report[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
             "-nolisten", "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(report[1]);
    std::string number;
    pollfd readable{report[0], POLLIN, 0};
    char c;
    while (pid_ > 0 && poll(&readable, 1, 10000) == 1 && read(report[0], &c, 1) == 1 &&
           c != '\n') {
      number += c;
    }
    close(report[0]);
    if (number.empty()) return false;
    name_ = ":" + number;
    return true;
  }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

inline std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[65536];
  size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
  pclose(pipe);
  return output;
}

// The root window of the display, as xwd dumps it (a 24-bit TrueColor screen).
struct Screenshot {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;  // red << 16 | green << 8 | blue, row after row

  uint32_t At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFF;
    return rgb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

inline std::optional<Screenshot> TakeScreenshot() {
  const std::string dump = RunCommand("xwd -root -silent");
  auto field = [&](size_t index) -> uint32_t {
    const auto* bytes = reinterpret_cast<const unsigned char*>(dump.data()) + 4 * index;
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
           bytes[3];
  };
  if (dump.size() < 100) return std::nullopt;
  const uint32_t header_size = field(0), width = field(4), height = field(5);
  // Pixels of 3 or 4 bytes; rows of bytes_per_line bytes, which may be more.
  const uint32_t byte_order = field(7), pixel_bytes = field(11) / 8;
  const uint32_t bytes_per_line = field(12), colours = field(19);
  const size_t data = header_size + 12 * size_t{colours};
  if ((pixel_bytes != 3 && pixel_bytes != 4) ||
      dump.size() < data + size_t{bytes_per_line} * height) {
    return std::nullopt;
  }
  Screenshot shot;
  shot.width = static_cast<int>(width);
  shot.height = static_cast<int>(height);
  shot.rgb.reserve(size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(dump.data()) + data +
                      size_t{y} * bytes_per_line + pixel_bytes * size_t{x};
      const unsigned char* last = p + pixel_bytes - 1;
      // Least significant byte first (byte order 0) or most significant first.
      const uint32_t pixel = byte_order == 0
                                 ? uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16
                                 : uint32_t{last[0]} | uint32_t{last[-1]} << 8 |
                                       uint32_t{last[-2]} << 16;
      shot.rgb.push_back(pixel);
    }
  }
  return shot;
}

// Where the window titled `title` lies on the root window.
inline bool LocateWindow(const std::string& title, int* x, int* y) {
  std::stringstream ids(
      RunCommand("xdotool search --name '^" + title + "$' 2>/dev/null"));
  std::string id;
  if (!(ids >> id)) return false;
  std::stringstream geometry(
      RunCommand("xdotool getwindowgeometry --shell " + id + " 2>/dev/null"));
  std::string line;
  bool found_x = false, found_y = false;
  while (std::getline(geometry, line)) {
    if (line.rfind("X=", 0) == 0) *x = std::stoi(line.substr(2)), found_x = true;
    if (line.rfind("Y=", 0) == 0) *y = std::stoi(line.substr(2)), found_y = true;
  }
  return found_x && found_y;
}

}  // namespace gris::xtest
