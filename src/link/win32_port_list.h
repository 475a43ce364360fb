#pragma once

#include <set>
#include <string>
#include <string_view>

#include "link/serial_port.h"

// The machine's port list on Windows: the COM ports that the serial drivers
// publish under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM (one value per port, its data
// the port's name, "COM3"). The number is Windows' own; there are no COM<n> links
// of the user's here. The port system of this platform, Win32PortSystem, opens
// them as Win32SerialPorts.

namespace gris {

// The numbers of the COM ports the registry lists; names that are not "COM<n>"
// (n from 1 to 255) are left out.
std::set<int> RegisteredPortNumbers();

class Win32PortSystem : public PortSystem {
 public:
  // "COM<n>" names joined by commas, in ascending order of number, so that a list
  // cut short keeps the lowest numbers.
  std::string ListPortNames() override;
  // A port that opens "COM<n>" names, and names with a "\" or "/" as device paths.
  std::unique_ptr<SerialPort> CreatePort() override;
  // The name itself: a COM port is the device's own name on Windows.
  std::string DevicePath(std::string_view name) override { return std::string(name); }
};

}  // namespace gris
