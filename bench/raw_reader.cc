// The plainest receiver of picture frames, the yardstick of gris's reception in the
// end-to-end benchmark: it opens a terminal device raw, reads each frame (width,
// height, width x height pixels) in chunks as large as the line gives, answers
// 255 1 at once, and ends when the other side hangs up.
//
//   gris_bench_reader DEVICE     prints "reader frames N bytes B" at the end
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "plain_reader_line.h"

namespace {

// Reads exactly `count` bytes; false on a hang-up or an error.
bool ReadExactly(int fd, uint8_t* out, size_t count) {
  size_t got = 0;
  while (got < count) {
    const ssize_t n = ::read(fd, out + got, count - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* bytes, size_t count) {
  size_t put = 0;
  while (put < count) {
    const ssize_t n = ::write(fd, bytes + put, count - put);
    if (n > 0) {
      put += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

// The answer to a frame. Kept out of line: the bench's instruction count
// (bench/instructions_bench.py) marks the end of each frame by this function's name.
[[gnu::noinline]] bool AnswerFrame(int fd) {
  static const uint8_t kAck[2] = {255, 1};
  return WriteAll(fd, kAck, 2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gris_bench_reader DEVICE\n");
    return 2;
  }
  const int fd = ::open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "gris_bench_reader: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  SetPlainReaderLine(fd);
  static uint8_t pixels[255 * 255];
  long long frames = 0, bytes = 0;
  uint8_t header[2];
  while (ReadExactly(fd, header, 2)) {
    const size_t count = static_cast<size_t>(header[0]) * header[1];
    if (!ReadExactly(fd, pixels, count) || !AnswerFrame(fd)) break;
    ++frames;
    bytes += static_cast<long long>(count) + 2;
  }
  std::printf("reader frames %lld bytes %lld\n", frames, bytes);
  ::close(fd);
  return 0;
}
