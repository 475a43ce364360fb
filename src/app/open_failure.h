#pragma once

#include <cstdint>
#include <string>

namespace gris {

// Why a port did not open, for the one line on standard error that ends a run
// started with options: the port's LastError (an errno value; -1 when no port
// could be created) told in words, with what the user can do about it.
// `named_by_number` says the port was given as COM<n>, so a missing device means
// the machine has no such port.
std::string OpenFailureReason(int error, int32_t baud_rate, bool named_by_number);

// Whether the port's LastError says it is not there (no such device or port), as
// with a device that has not been plugged in or made yet.
bool PortIsAbsent(int error);

}  // namespace gris
