#pragma once

#include "core/console.h"
#include "app/idle_waiter.h"
#include "app/settings.h"
#include "display/display.h"
#include "link/serial_port.h"
#include "picture/picture.h"

namespace gris {

// What the command loop works on: the run's long-lived objects.
struct Session {
  Console& console;
  Settings& settings;
  Picture& picture;
  Display& display;
  SerialPort& port;
  IdleWaiter& idle;
};

// Acts on one key by the key table; false when the key ends the run (Q, q, or the
// end of the console input). Every other character changes nothing.
bool ActOnKey(int key, Session& session);

// Runs passes until a key ends the run: each pass acts on one waiting key, then,
// unless the run is ending, receives a frame when bytes wait on the port. When
// neither was there, it sleeps until one may have arrived.
void RunCommandLoop(Session& session);

// Waits for one key press, dropping those typed before the wait and the rest of a
// key that arrives as several characters; gives back its character, or
// Console::kEndOfInput when the input ended.
int WaitForKey(Console& console);

}  // namespace gris
