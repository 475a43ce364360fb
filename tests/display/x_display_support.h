#pragma once

// A private virtual X display for the tests of the real window, and the window read
// back from the screen.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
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

#include "display/graphics_surface.h"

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

// A child program, ended (SIGTERM) and waited for when the object goes.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { Stop(); }

  // Starts `argv` with its output thrown away; it inherits the open descriptors.
  bool Start(const std::vector<std::string>& argv) {
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      std::vector<char*> args;
      for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    return pid_ > 0;
  }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// An Xvfb server on a free display number, which it picks and reports itself;
// ended and waited for when the object goes. Given `screen_folder`, it keeps its
// screen in a file there that LiveScreen can read.
class VirtualDisplay {
 public:
  bool Start(const std::string& screen = "800x600x24", const std::string& screen_folder = "") {
    int report[2];
    if (pipe(report) != 0) return false;
    std::vector<std::string> argv{"Xvfb", "-displayfd", std::to_string(report[1]),
                                  "-screen", "0", screen, "-nolisten", "tcp"};
    if (!screen_folder.empty()) {
      argv.push_back("-fbdir");
      argv.push_back(screen_folder);
    }
    const bool started = server_.Start(argv);
    close(report[1]);
    std::string number;
    pollfd readable{report[0], POLLIN, 0};
    char c;
    while (started && poll(&readable, 1, 10000) == 1 && read(report[0], &c, 1) == 1 &&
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
  ChildProcess server_;
  std::string name_;
};

// The screen of a VirtualDisplay started with a screen folder, read straight from
// the server's memory-mapped file (XWD, 32 bits a pixel): what the server has drawn
// at this very moment, with no request to it.
class LiveScreen {
 public:
  LiveScreen() = default;
  LiveScreen(const LiveScreen&) = delete;
  LiveScreen& operator=(const LiveScreen&) = delete;
  ~LiveScreen() {
    if (map_ != nullptr) munmap(map_, size_);
  }

  bool Open(const std::string& screen_folder) {
    const int fd = open((screen_folder + "/Xvfb_screen0").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    if (fstat(fd, &info) == 0 && info.st_size >= 100) {
      size_ = static_cast<size_t>(info.st_size);
      void* map = mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
      map_ = map != MAP_FAILED ? static_cast<unsigned char*>(map) : nullptr;
    }
    close(fd);
    if (map_ == nullptr) return false;
    const uint32_t header_size = Field(0), colours = Field(19);
    width_ = static_cast<int>(Field(4));
    height_ = static_cast<int>(Field(5));
    lsb_first_ = Field(7) == 0;
    stride_ = Field(12);
    data_ = header_size + 12 * size_t{colours};
    return Field(11) == 32 && data_ + size_t{stride_} * size_t(height_) <= size_;
  }

  // red << 16 | green << 8 | blue at (x, y) of the root window.
  uint32_t At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0xFFFFFFFF;
    const unsigned char* p = map_ + data_ + size_t{stride_} * size_t(y) + 4 * size_t(x);
    return lsb_first_ ? (uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0])
                      : (uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]);
  }

 private:
  uint32_t Field(size_t index) const {
    const unsigned char* b = map_ + 4 * index;
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
  }

  unsigned char* map_ = nullptr;
  size_t size_ = 0, data_ = 0;
  uint32_t stride_ = 0;
  int width_ = 0, height_ = 0;
  bool lsb_first_ = true;
};

// The palette under which the window shows index i as grey level i, the values the
// tests read back from the screen.
inline PaletteType GreyRamp() {
  PaletteType grey;
  for (int i = 0; i < 256; ++i) {
    const auto level = static_cast<int16_t>(i);
    grey.colors[i] = {level, level, level};
  }
  return grey;
}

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
