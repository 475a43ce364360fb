#pragma once

#include "app/run_parts.h"

namespace gris {

// The run from the first console line to the end: settings, picture, port menu,
// window, command loop, and the end in order. The platform pieces come from the
// caller so that tests can run it on fakes. Gives the exit status, always 0.
int RunProgram(const RunPlatform& platform);

}  // namespace gris
