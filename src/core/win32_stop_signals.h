#pragma once

#include <windows.h>

#include "core/stop_signals.h"

namespace gris {

// An event that is signalled when the first stop request comes, and stays so: for a
// wait to include. Null when none could be made.
HANDLE WakeEvent(const ProcessStopSignals& stop);

}  // namespace gris
