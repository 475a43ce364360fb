#include "support/posix_line_ends.h"

#include <stdlib.h>

#include <system_error>

#include <gtest/gtest.h>

namespace gris {
namespace {

namespace fs = std::filesystem;

// A new folder for the program and its ports; "" when none could be made.
fs::path MakeProgramFolder() {
  char pattern[] = "/tmp/gris-link-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return {};
  }
  return pattern;
}

// The machine of the tests: no serial device under an empty sys tree, and the
// ports folder beside the program in `root`.
PortPlaces PlacesIn(const fs::path& root) {
  PortPlaces places;
  places.sys_class_tty = (root / "sys").string();
  places.ports_dir = PortsFolderBeside((root / "gris").string());
  return places;
}

}  // namespace

PtyLineEnds::PtyLineEnds() : root_(MakeProgramFolder()), system_(PlacesIn(root_)) {
  if (root_.empty()) return;
  fs::create_directories(root_ / "ports");
  fs::create_directories(root_ / "sys");
  fs::create_symlink(pty_.SlavePath(), root_ / "ports" / name_);
}

PtyLineEnds::~PtyLineEnds() {
  if (root_.empty()) return;
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void PtyLineEnds::Send(std::span<const uint8_t> bytes) {
  pty_.Send(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::vector<uint8_t> PtyLineEnds::Receive(size_t count, int timeout_ms) {
  return pty_.Receive(count, timeout_ms);
}

std::unique_ptr<LineEnds> MakeLineEnds(std::string* /*missing*/) {
  return std::make_unique<PtyLineEnds>();
}

}  // namespace gris
