#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/posix_unique_fd.h"

namespace gris {

// A pseudo-terminal for tests of the real serial port: the test plays the device
// on the master side; the program opens the slave by its path. The slave
// descriptor from openpty() stays open so a test can read the line's settings.
class PtyPair {
 public:
  PtyPair();  // fails the running test (gtest ADD_FAILURE) when openpty() fails

  const std::string& SlavePath() const { return slave_path_; }
  int Master() const { return master_.Get(); }
  int Slave() const { return slave_.Get(); }

  // Writes all of `bytes` on the master, waiting for room when needed.
  void Send(const std::vector<uint8_t>& bytes);
  // Reads from the master until `count` bytes came or `timeout_ms` passed.
  std::vector<uint8_t> Receive(size_t count, int timeout_ms);
  // Closes the master: for the slave, the device has gone away.
  void HangUp() { master_.Reset(); }

 private:
  UniqueFd master_;
  UniqueFd slave_;
  std::string slave_path_;
};

// The number of descriptors the process holds open, from /proc/self/fd.
int OpenDescriptorCount();

}  // namespace gris
