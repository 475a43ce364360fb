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

}  // namespace

bool ActOnKey(int key, Session& session) {
  if (key == Console::kEndOfInput) return false;
  Settings& settings = session.settings;
  switch (std::toupper(key)) {
    case 'A':
      session.display.RefreshDisplay(settings.Scale);
      break;
    case 'G':
      session.picture.GenerateTestPicture();
      session.display.RefreshDisplay(settings.Scale);
      break;
    case 'N':
      session.picture.Invert();
      session.display.RefreshDisplay(settings.Scale);
      break;
    case 'P':
      session.display.ShowStatusLine(Display::kMessageLine, "Purge buffer");
      if (SerialPort* port = session.link.Port()) port->PurgeBuffers();
      session.display.Surface().WaitUntilShown(kPurgeShowPatienceMs);
      session.console.Pause(kPurgePauseMs);
      session.display.ShowStatusLine(Display::kMessageLine, "");
      break;
    case 'Q':
      return false;
    case 'R':
      settings.GridOn = !settings.GridOn;
      session.display.DrawGrid(settings.Scale);
      break;
    case 'S':
      session.display.CopyPictureRight();
      break;
    default:
      break;
  }
  return true;
}

void RunCommandLoop(Session& session) {
  RunObserver* const observer = session.observer;
  bool running = true;
  while (running) {
    if (observer != nullptr && !observer->KeepRunning(session.clock.NowMs())) break;
    bool acted = false;
    if (session.console.KeyWaiting()) {
      const int key = session.console.ReadKey();
      running = ActOnKey(key, session);
      acted = true;
      if (running && observer != nullptr) observer->AfterKey(key);
    }
    if (!running) break;
    const int64_t now_ms = session.clock.NowMs();
    if (session.link.ReopenWhenLost(now_ms) && observer != nullptr) observer->AfterPortChange();
    SerialPort* port = session.link.Port();
    if (port != nullptr && port->PendingInput() > 0) {
      const ReceptionResult result =
          AcquirePicture(*port, session.picture, session.display, session.settings);
      if (observer != nullptr) observer->AfterReception(result);
    } else if (!acted) {
      // Asleep no longer than until the next try of a lost port or the next thing
      // the observer has to do.
      int timeout_ms = IdleWaiter::kLongestWaitMs;
      const int retry_ms = session.link.MsUntilNextTry(now_ms);
      if (retry_ms >= 0) timeout_ms = std::min(timeout_ms, retry_ms);
      if (observer != nullptr) timeout_ms = std::min(timeout_ms, observer->MsUntilDue(now_ms));
      session.idle.WaitForKeyOrInput(port, std::max(timeout_ms, 0));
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
