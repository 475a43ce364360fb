#include <windows.h>

#include <atomic>
#include <csignal>

#include "interrupt.h"
#include "win32_wait.h"

namespace gris::device {
namespace {

std::atomic<int> g_signal{0};
HANDLE g_event = nullptr;  // lives as long as the process

// How long the handler holds a closing console open: the main thread meanwhile
// ends the run, writes the summary and exits. Windows gives a handler 5 s.
constexpr DWORD kCloseGraceMs = 4500;

BOOL WINAPI OnControl(DWORD event) {
  const bool closing = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT ||
                       event == CTRL_SHUTDOWN_EVENT;
  g_signal.store(closing ? SIGTERM : SIGINT);
  SetEvent(g_event);
  // Returning ends the process at once for the closing events: wait instead,
  // until the main thread has finished and exited.
  if (closing) Sleep(kCloseGraceMs);
  return TRUE;
}

}  // namespace

bool Interrupt::Install() {
  if (g_event != nullptr) return true;
  g_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (g_event == nullptr) return false;
  return SetConsoleCtrlHandler(OnControl, TRUE) != 0;
}

bool Interrupt::Requested() { return g_signal.load() != 0; }

int Interrupt::Signal() { return g_signal.load(); }

HANDLE InterruptEvent() { return g_event; }

}  // namespace gris::device
