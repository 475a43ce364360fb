#pragma once

#include "link/port_keeper.h"

namespace gris {

// What one pass of the port keeper saw, without the words it showed.
inline PortChange PortChangeOf(bool lost, bool found) {
  PortChange change;
  change.lost = lost;
  change.found = found;
  return change;
}

}  // namespace gris
