#include "core/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

namespace gris {

void LowerThisThreadsPriority() {
  // On Linux a nice value belongs to the thread: the thread's own id names it.
  constexpr int kNiceness = 10;
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kNiceness);
}

}  // namespace gris
