/*
 * Builds a map from COM number to device path out of the system's terminal entries and the user's
 * links, and looks port names up in it. FindPorts fills the map in an order that matters: fixed
 * numbers, then free ones around them, then links, which may replace either. Nothing is cached
 * between calls, so a free number can lead to another device once devices come or go.
 */
#include "link/posix_port_list.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/decimal_number.h"
#include "core/port_name.h"
#include "link/machine_ports.h"
#include "link/posix_serial_port.h"

namespace gris {
namespace {

namespace fs = std::filesystem;

// The first number past the last family's block: ttyAMA31 takes 97 + 31 = 128.
constexpr int kFirstFreeNumber = 129;
// The families' first numbers lie this far apart. A higher index would run into the next block:
// ttyS32 would get 33, the number of ttyUSB0.
constexpr int kDevicesPerFamily = 32;

// The device number after a family's prefix, written without sign or leading
// zeros; -1 for anything else.
int DeviceIndex(std::string_view digits) {
  const std::optional<uint64_t> index = ParseCanonicalDecimal(digits);
  return index && *index < kDevicesPerFamily ? static_cast<int>(*index) : -1;
}

// Orders names as a person would: runs of digits by their value.
bool NaturalLess(const std::string& a, const std::string& b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      size_t i_end = i;
      size_t j_end = j;
      while (i_end < a.size() && IsDigit(a[i_end])) ++i_end;
      while (j_end < b.size() && IsDigit(b[j_end])) ++j_end;
      std::string_view run_a(a.data() + i, i_end - i);
      std::string_view run_b(b.data() + j, j_end - j);
      while (run_a.size() > 1 && run_a[0] == '0') run_a.remove_prefix(1);
      while (run_b.size() > 1 && run_b[0] == '0') run_b.remove_prefix(1);
      // Without leading zeros the longer run is the larger number, and runs of equal length
      // compare as text. No run is converted, so its length cannot overflow anything: "2" comes
      // before "10" by size alone.
      if (run_a.size() != run_b.size()) return run_a.size() < run_b.size();
      if (run_a != run_b) return run_a < run_b;
      i = i_end;
      j = j_end;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  if (i == a.size() && j == b.size()) return a < b;  // equal but for leading zeros
  // One name is the beginning of the other here, and the shorter one comes first.
  return i == a.size();
}

bool Exists(const fs::path& path) {
  std::error_code error;
  // Looks at the entry itself without following a link, so a dangling link exists too. A failed
  // look counts as absent and does not throw.
  return fs::exists(fs::symlink_status(path, error));
}

// A serial-core port reports its UART type; 0 means no UART answered at probe time.
bool ReportsNoUart(const fs::path& tty_entry) {
  std::ifstream type_file(tty_entry / "type");
  int type = -1;
  // A missing or unreadable type file gives false, so devices that have no such file stay listed.
  return type_file >> type && type == 0;
}

// The names of the terminal devices that have hardware behind them.
std::vector<std::string> SerialDeviceNames(const std::string& sys_class_tty) {
  std::vector<std::string> names;
  std::error_code error;
  // A folder that cannot be opened gives no names, and an error on the way ends the scan with the
  // names found so far; neither throws.
  for (fs::directory_iterator it(sys_class_tty, error), end; !error && it != end;
       it.increment(error)) {
    const fs::path& entry = it->path();
    if (Exists(entry / "device") && !ReportsNoUart(entry)) {
      names.push_back(entry.filename().string());
    }
  }
  return names;
}

}  // namespace

std::string PortsFolderBeside(std::string_view program_path) {
  // A program path without a folder part gives plain "ports", which is relative to the current
  // directory.
  return (fs::path(program_path).parent_path() / "ports").string();
}

int FixedPortNumber(std::string_view device_name) {
  struct Family {
    std::string_view prefix;
    int first_number;
  };
  // Longest prefixes are tried by exact digit match, so ttyS never takes ttySAC0.
  static constexpr Family kFamilies[] = {
      {"ttyS", 1}, {"ttyUSB", 33}, {"ttyACM", 65}, {"ttyAMA", 97}};
  for (const Family& family : kFamilies) {
    if (device_name.substr(0, family.prefix.size()) != family.prefix) continue;
    const int index = DeviceIndex(device_name.substr(family.prefix.size()));
    // ttyUSB31 gives 33 + 31 = 64; ttyUSB32 has no index in range, ends at 0 and gets a free
    // number from FindPorts.
    if (index >= 0) return family.first_number + index;
  }
  return 0;
}

std::map<int, std::string> FindPorts(const PortPlaces& places) {
  std::map<int, std::string> ports;
  std::vector<std::string> others;
  for (const std::string& name : SerialDeviceNames(places.sys_class_tty)) {
    const int number = FixedPortNumber(name);
    if (number > 0) {
      ports[number] = places.dev_dir + "/" + name;
    } else {
      others.push_back(name);
    }
  }
  // A directory is read in no particular order, and free numbers go by position. Sorting gives the
  // same set of devices the same numbers at each call.
  std::sort(others.begin(), others.end(), NaturalLess);
  int next = kFirstFreeNumber;
  for (const std::string& name : others) {
    while (next <= kHighestPortNumber && ports.count(next) != 0) ++next;
    // The devices left over get no number and so are not listed; a link can still reach one.
    if (next > kHighestPortNumber) break;
    ports[next] = places.dev_dir + "/" + name;
  }

  if (places.ports_dir.empty()) return ports;
  std::error_code error;
  for (fs::directory_iterator it(places.ports_dir, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    const int number = PortNumberOfName(name);
    std::error_code status_error;
    // Tests the link and not its target, so plain files named COM<n> are passed over. The separate
    // error code keeps a failed test of one entry from ending the loop, which stops on `error`.
    if (number > 0 && it->is_symlink(status_error)) {
      // Stores the link's own path, unresolved, so the target is looked up when the port is
      // opened.
      ports[number] = (fs::path(places.ports_dir) / name).string();
    }
  }
  return ports;
}

std::string MachinePortSystem::ListPortNames() {
  std::string names;
  for (const auto& [number, path] : FindPorts(places_)) {
    if (!names.empty()) names += ',';
    names += PortName(number);
  }
  return names;
}

std::unique_ptr<SerialPort> MachinePortSystem::CreatePort() {
  // The port keeps its own copy of the places, so it may outlive this object.
  return std::make_unique<PosixSerialPort>([places = places_](std::string_view name) {
    return name.find('/') != std::string_view::npos ? std::string(name)
                                                    : DevicePathOf(places, name);
  });
}

std::string MachinePortSystem::DevicePath(std::string_view name) {
  const std::string path =
      name.find('/') != std::string_view::npos ? std::string(name) : DevicePathOf(places_, name);
  if (path.empty()) return {};
  std::error_code error;
  const fs::path resolved = fs::canonical(path, error);
  // A path that cannot be resolved, such as a dangling link, is given back as it stands.
  return error ? path : resolved.string();
}

std::string DevicePathOf(const PortPlaces& places, std::string_view name) {
  const int number = PortNumberOfName(name);
  if (number == 0) return {};
  const std::map<int, std::string> ports = FindPorts(places);
  const auto found = ports.find(number);
  return found == ports.end() ? std::string() : found->second;
}

std::string HowToAddAPort() { return "a link ports/COM<n> adds one"; }

std::unique_ptr<PortSystem> MakeMachinePortSystem(const std::string& program_path,
                                                  const std::string& ports_dir) {
  PortPlaces places;
  // Only the links folder is set here; the other places keep the defaults of PortPlaces.
  places.ports_dir = ports_dir.empty() ? PortsFolderBeside(program_path) : ports_dir;
  return std::make_unique<MachinePortSystem>(std::move(places));
}

}  // namespace gris
