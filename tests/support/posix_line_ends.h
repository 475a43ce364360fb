#pragma once

#include <filesystem>
#include <string>

#include "link/posix_port_list.h"
#include "support/line_ends.h"
#include "support/pty_pair.h"

namespace gris {

// The line of the tests on Linux: a pseudo-terminal whose slave is the port COM7,
// a link in the ports folder of a program folder made for the test, on a machine
// with no serial device of its own; the test plays the device on the master.
// MakeLineEnds makes one of these.
class PtyLineEnds : public LineEnds {
 public:
  PtyLineEnds();
  ~PtyLineEnds() override;

  PortSystem& System() override { return system_; }
  const std::string& NearName() const override { return name_; }
  std::string NearPath() const override { return pty_.SlavePath(); }
  void Send(std::span<const uint8_t> bytes) override;
  std::vector<uint8_t> Receive(size_t count, int timeout_ms) override;

  // The pseudo-terminal itself, for what only it can do (hang up).
  PtyPair& Pty() { return pty_; }

 private:
  PtyPair pty_;
  std::filesystem::path root_;
  const std::string name_ = "COM7";
  MachinePortSystem system_;
};

}  // namespace gris
