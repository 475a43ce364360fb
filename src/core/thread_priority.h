#pragma once

namespace gris {

// Lowers the calling thread below the program's others, for work that may lag
// behind them (measuring a frame after its answer): when the processor is short,
// the thread that answers the device goes first. Each platform defines it in a
// file named for it (posix_thread_priority.cc). Best effort: a refusal changes
// nothing else.
void LowerThisThreadsPriority();

}  // namespace gris
