/*
 * Converts port numbers to names and back; only 1 to 255 survive the round trip.
 */
#include "core/port_name.h"

#include "core/decimal_number.h"

namespace gris {

std::string PortName(int number) { return "COM" + std::to_string(number); }

int PortNumberOfName(std::string_view name) {
  if (!name.starts_with("COM")) return 0;
  const std::optional<uint64_t> number = ParseCanonicalDecimal(name.substr(3));
  // "COM0" and "COM256" parse as numbers but still give 0.
  return number && *number >= 1 && *number <= kHighestPortNumber ? static_cast<int>(*number) : 0;
}

}  // namespace gris
