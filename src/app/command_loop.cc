#include "app/command_loop.h"

#include <algorithm>
#include <cctype>

#include "link/reception.h"

namespace gris {
namespace {

constexpr int kPurgePauseMs = 100;
// The purge message is on the screen for its whole pause: the pause starts once the
// window shows it, which a loaded machine may delay, but never by more than this.
constexpr int kPurgeShowPatienceMs = 1000;

// The key in capitals; codes beyond the characters (core/keys.h) as they are.
int UpperKey(int key) { return key >= 0 && key <= 255 ? std::toupper(key) : key; }

}  // namespace

bool ActOnPictureKey(int key, Picture& picture, Display& display, Settings& settings) {
  switch (UpperKey(key)) {
    case 'A':
      display.RefreshDisplay(settings.Scale);
      return true;
    case 'G':
      picture.GenerateTestPicture();
      display.RefreshDisplay(settings.Scale);
      return true;
    case 'N':
      picture.Invert();
      display.RefreshDisplay(settings.Scale);
      return true;
    case 'R':
      settings.GridOn = !settings.GridOn;
      display.DrawGrid(settings.Scale);
      return true;
    case 'S':
      display.CopyPictureRight();
      return true;
    default:
      return false;
  }
}

bool ActOnKey(int key, LoopContext& context) {
  if (key == Console::kEndOfInput) return false;
  if (ActOnPictureKey(key, context.picture, context.display, context.settings)) return true;
  switch (UpperKey(key)) {
    case 'P':
      context.display.ShowStatusLine(Display::kMessageLine, "Purge buffer");
      if (SerialPort* port = context.link.Port()) port->PurgeBuffers();
      context.display.Surface().WaitUntilShown(kPurgeShowPatienceMs);
      context.console.Pause(kPurgePauseMs);
      // Blank, unless the port is lost: then its message is what the line says.
      context.display.ShowStatusLine(Display::kMessageLine, context.shown_link.PortText());
      break;
    case 'Q':
      return false;
    default:
      break;
  }
  return true;
}

void RunCommandLoop(LoopContext& context) {
  RunObserver* const observer = context.observer;
  bool running = true;
  while (running) {
    if (observer != nullptr && !observer->KeepRunning(context.clock.NowMs())) break;
    bool acted = false;
    if (context.console.KeyWaiting()) {
      const int key = context.console.ReadKey();
      running = ActOnKey(key, context);
      acted = true;
      if (running && observer != nullptr) observer->AfterKey(key);
    }
    if (!running) break;
    const int64_t now_ms = context.clock.NowMs();
    context.link.ReopenWhenLost(now_ms);
    SerialPort* port = context.link.Port();
    if (port != nullptr && port->PendingInput() > 0) {
      AcquirePicture(*port, context.picture, context.shown_link, context.display.Rule());
    } else if (!acted) {
      // Asleep no longer than until the next try of a lost port or the next thing
      // the observer has to do.
      int timeout_ms = IdleWaiter::kLongestWaitMs;
      const int retry_ms = context.link.MsUntilNextTry(now_ms);
      if (retry_ms >= 0) timeout_ms = std::min(timeout_ms, retry_ms);
      if (observer != nullptr) timeout_ms = std::min(timeout_ms, observer->MsUntilDue(now_ms));
      context.idle.WaitForKeyOrInput(port, std::max(timeout_ms, 0));
    }
  }
}

int WaitForKey(Console& console) {
  while (console.KeyWaiting()) {
    if (console.ReadKey() == Console::kEndOfInput) return Console::kEndOfInput;
  }
  while (!console.KeyWaiting()) console.WaitForKeyFor(-1);
  const int key = console.ReadKey();
  while (key != Console::kEndOfInput && console.KeyWaiting()) {
    if (console.ReadKey() == Console::kEndOfInput) break;
  }
  return key;
}

}  // namespace gris
