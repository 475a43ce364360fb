/*
 * Makes a pseudo-terminal and plays the device on its master. The constructor opens both ends and
 * sets the master non-blocking, which Send and Receive rely on: they try the transfer, and poll
 * does the waiting. Both work on the master alone, while the slave descriptor is just held.
 */
#include "support/pty_pair.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

namespace gris {

PtyPair::PtyPair() {
  int master = -1;
  int slave = -1;
  char name[256] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "openpty failed";
    return;
  }
  master_.Reset(master);
  slave_.Reset(slave);
  slave_path_ = name;
  // Without close-on-exec a program started by the test would inherit the master, and HangUp would
  // no longer close its last descriptor.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
}

void PtyPair::Send(const std::vector<uint8_t>& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t count = write(master_.Get(), bytes.data() + sent, bytes.size() - sent);
    if (count > 0) {
      sent += static_cast<size_t>(count);
    } else {
      // The line's buffer is full, so this waits up to 2 seconds for the reader to make room, then
      // writes on from `sent`.
      pollfd entry{master_.Get(), POLLOUT, 0};
      if (poll(&entry, 1, 2000) <= 0) {
        ADD_FAILURE() << "the master takes no more bytes after " << sent;
        return;
      }
    }
  }
}

std::vector<uint8_t> PtyPair::Receive(size_t count, int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::vector<uint8_t> bytes;
  while (bytes.size() < count) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd entry{master_.Get(), POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check, which ends the loop.
    if (poll(&entry, 1, static_cast<int>(left)) <= 0) continue;
    uint8_t chunk[4096];
    // Asks for no more than is still missing, so bytes past `count` stay in the line for the next
    // call.
    const ssize_t got = read(master_.Get(), chunk, std::min(sizeof chunk, count - bytes.size()));
    if (got > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return bytes;
}

int OpenDescriptorCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

}  // namespace gris
