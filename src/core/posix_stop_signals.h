#pragma once

#include "core/stop_signals.h"

namespace gris {

// A descriptor that becomes readable when the first stop signal comes, and stays so:
// for a poll to include. -1 when none could be made.
int WakeDescriptor(const ProcessStopSignals& stop);

}  // namespace gris
