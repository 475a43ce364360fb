#include "app/command_loop.h"

#include <cctype>

#include "link/reception.h"

namespace gris {
namespace {

constexpr int kPurgePauseMs = 100;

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
      session.port.PurgeBuffers();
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
  bool running = true;
  while (running) {
    bool acted = false;
    if (session.console.KeyWaiting()) {
      running = ActOnKey(session.console.ReadKey(), session);
      acted = true;
    }
    if (!running) break;
    if (session.port.PendingInput() > 0) {
      AcquirePicture(session.port, session.picture, session.display, session.settings);
    } else if (!acted) {
      session.idle.WaitForKeyOrInput(session.port);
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
