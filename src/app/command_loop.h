#pragma once

#include "app/idle_waiter.h"
#include "app/run_observer.h"
#include "app/shown_link.h"
#include "core/clock.h"
#include "core/console.h"
#include "core/settings.h"
#include "display/display.h"
#include "link/port_keeper.h"
#include "picture/picture.h"

namespace gris {

// What the command loop works on: the run's long-lived objects.
struct LoopContext {
  Console& console;
  Settings& settings;
  Picture& picture;
  Display& display;
  PortKeeper& link;
  ShownLink& shown_link;  // how the run shows what `link` and the receptions tell
  IdleWaiter& idle;
  Clock& clock;
  RunObserver* observer = nullptr;  // what the command line added; none by default
};

// Acts on the keys that concern the picture and the window alone, G, N, A, R and S
// (either case), as the run's key table has them; false, with nothing done, for
// every other key. `gris show` takes them from here too.
bool ActOnPictureKey(int key, Picture& picture, Display& display, Settings& settings);

// Acts on one key by the key table; false when the key ends the run (Q, q, or the
// end of the console input). Every other character changes nothing.
bool ActOnKey(int key, LoopContext& context);

// Runs passes until a key ends the run: each pass acts on one waiting key, then,
// unless the run is ending, looks after the port (see PortKeeper) and receives a
// frame when bytes wait on it. When neither a key nor a byte was there, it sleeps
// until one may have arrived.
void RunCommandLoop(LoopContext& context);

// Waits for one key press, dropping those typed before the wait and the rest of a
// key that arrives as several characters; gives back its character, or
// Console::kEndOfInput when the input ended.
int WaitForKey(Console& console);

}  // namespace gris
