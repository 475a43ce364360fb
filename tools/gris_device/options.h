#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fault.h"
#include "shapes.h"

namespace gris::device {

inline constexpr const char* kVersion = "1.0.0";

// What the command line asks for.
struct Options {
  // Endpoint: a pseudo-terminal linked as ports/COM<com> beside link_program, or
  // the real serial device `device`.
  std::string link_program;
  int com = 40;
  bool force = false;
  std::string device;
  long baud = 9600;

  // Pictures: files sent in turn, or a built-in shape.
  std::vector<std::string> files;
  Shape shape = Shape::kEllipse;
  Spot spot;  // the spot's parameters, for Shape::kSpot
  int width = 128;
  int height = 128;
  bool random_sizes = false;

  // Timing.
  long long count = 0;  // 0: until interrupted
  int interval_ms = 100;
  long pace_baud = 0;  // 0: as fast as the line takes them
  int ack_timeout_ms = 3000;
  int attach_delay_ms = 200;

  // Faults.
  std::vector<Fault> faults;
  long long fault_every = 0;
  double fault_rate = -1.0;  // below 0: not given

  std::uint64_t seed = 0;
  bool seed_given = false;
  bool quiet = false;
};

// Reads the command line into *options. Returns -1 when the run should go on;
// otherwise the exit code: 0 after --help or --version (written to standard
// output), 2 after a usage error (one line on standard error naming the option).
int ParseOptions(int argc, char** argv, Options* options);

}  // namespace gris::device
