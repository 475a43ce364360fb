#pragma once

#include "app/run_observer.h"

namespace gris {

// A change of the port as observers are told of it, without its words.
inline PortChange PortChangeOf(bool lost, bool found) {
  PortChange change;
  change.lost = lost;
  change.found = found;
  return change;
}

}  // namespace gris
