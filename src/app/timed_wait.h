#pragma once

#include <functional>

namespace gris {

// Waits until `ready()` holds, for at most timeout_ms (-1: no limit): calls
// `wait(ms)` with what is left of the time (-1 with no limit) while it does not,
// since a wait may end early on something that is not what is waited for.
void WaitUntilReady(const std::function<bool()>& ready, const std::function<void(int)>& wait,
                    int timeout_ms);

}  // namespace gris
