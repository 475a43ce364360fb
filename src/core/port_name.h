#pragma once

#include <string>
#include <string_view>

namespace gris {

// The highest port number a name "COM<n>" may carry.
inline constexpr int kHighestPortNumber = 255;

// "COM" followed by the number in decimal: 3 gives COM3, 12 gives COM12. The one
// spelling of a port's name, for the menu, the port list, the status line and the
// simulator's links.
std::string PortName(int number);

// The number of a port name "COM<n>" (n from 1 to 255, no sign, no leading zero),
// or 0 for any other name.
int PortNumberOfName(std::string_view name);

}  // namespace gris
