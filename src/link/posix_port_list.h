#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "link/serial_port.h"

// The machine's port list on Linux: the serial devices of /sys/class/tty by fixed
// and free COM numbers, and the user's COM<n> links in a ports folder. The port
// system of this platform, MachinePortSystem, opens them as PosixSerialPorts.

namespace gris {

// Where the machine's serial ports are looked for. Fields rather than constants so
// tests can point them at a fake tree.
struct PortPlaces {
  std::string sys_class_tty = "/sys/class/tty";  // one entry per terminal device
  std::string dev_dir = "/dev";                   // where the device nodes are
  std::string ports_dir;                          // the user's COM<n> links; "" for none
};

// The folder `ports` beside the program's own file.
std::string PortsFolderBeside(std::string_view program_path);

// The fixed COM number of a device name: ttyS<k> is k+1, ttyUSB<k> k+33, ttyACM<k>
// k+65, ttyAMA<k> k+97, for k from 0 to 31. 0 for every other name.
int FixedPortNumber(std::string_view device_name);

// The machine's serial ports by COM number, each with the path to open:
//
// 1. Every entry of sys_class_tty with a device behind it (a `device` link) is a
//    serial device, except a serial-core port whose `type` reads 0 (PORT_UNKNOWN):
//    that is how the kernel shows a /dev/ttyS<k> slot with no UART found behind it.
//    Consoles, pseudo-terminals and the like have no `device` link.
// 2. Those with a fixed number take it; the others take 129, 130, ... in the
//    natural order of their names (ttyX2 before ttyX10); none goes past 255.
// 3. Each symbolic link ports_dir/COM<n> (n from 1 to 255 written without leading
//    zeros; other names are ignored) adds COM<n>, or replaces the device that had
//    that number. A dangling link is listed too; opening it then fails.
std::map<int, std::string> FindPorts(const PortPlaces& places);

// The path to open for a port name ("COM3"), looked up afresh; "" for a name
// that is no port of the machine.
std::string DevicePathOf(const PortPlaces& places, std::string_view name);

// The machine's ports as the port menu sees them, opened as PosixSerialPorts.
class MachinePortSystem : public PortSystem {
 public:
  explicit MachinePortSystem(PortPlaces places) : places_(std::move(places)) {}

  // "COM<n>" names joined by commas, in ascending order of number, so that a list
  // cut short keeps the lowest numbers.
  std::string ListPortNames() override;
  // A port that opens "COM<n>" names through FindPorts, looked up afresh at each
  // opening, and names with a "/" as device paths.
  std::unique_ptr<SerialPort> CreatePort() override;
  std::string DevicePath(std::string_view name) override;

 private:
  PortPlaces places_;
};

}  // namespace gris
