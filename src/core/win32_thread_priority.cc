/*
 * Lowers the calling thread below normal priority; other threads keep theirs.
 */
#include "core/thread_priority.h"

#include <windows.h>

namespace gris {

void LowerThisThreadsPriority() {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace gris
