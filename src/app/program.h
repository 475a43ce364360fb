#pragma once

#include <memory>

#include "core/console.h"
#include "app/idle_waiter.h"
#include "display/window.h"
#include "link/serial_port.h"

namespace gris {

// The run from the first console line to the end: settings, picture, port menu,
// window, command loop, and the end in order. The platform pieces come from the
// caller so that tests can run it on fakes. Gives the exit status, always 0.
int RunProgram(Console& console, PortSystem& port_system, std::unique_ptr<Window> window,
               IdleWaiter& idle, char decimal_separator);

}  // namespace gris
