#include "core/win32_stop_signals.h"

#include <atomic>

namespace gris {
namespace {

// Windows gives a process 5 seconds after a close event, and more at log-off and
// shut-down, before it ends it anyway; the handler lets the run end in order in
// that time, and no longer.
constexpr DWORD kOrderlyEndMs = 4500;

std::atomic<bool> g_requested{false};
std::atomic<bool> g_handler_installed{false};

// The two events (manual reset) live as long as the process, made once: a
// handler's thread may still be setting or waiting on one when the object goes,
// so none is ever closed under it.
struct StopEvents {
  HANDLE wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
};
const StopEvents& Events() {
  static const StopEvents events;
  return events;
}

// Runs on a thread of its own for each control event.
BOOL WINAPI OnControlEvent(DWORD event) {
  if (g_requested.exchange(true)) return FALSE;  // asked twice: the handlers before act
  ::SetEvent(Events().wake);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // The process ends when this handler returns: not before the orderly end.
  ::WaitForSingleObject(Events().ended, kOrderlyEndMs);
  return TRUE;
}

}  // namespace

ProcessStopSignals::ProcessStopSignals() {
  g_requested.store(false);
  ::ResetEvent(Events().wake);
  ::ResetEvent(Events().ended);
  g_handler_installed.store(::SetConsoleCtrlHandler(OnControlEvent, TRUE) != 0);
}

ProcessStopSignals::~ProcessStopSignals() {
  ::SetConsoleCtrlHandler(OnControlEvent, FALSE);
  // A handler waiting for the orderly end may let the process end now.
  ::SetEvent(Events().ended);
}

bool ProcessStopSignals::Requested() const { return g_requested.load(); }

bool ProcessStopSignals::Installed() const {
  return g_handler_installed.load() && Events().wake != nullptr && Events().ended != nullptr;
}

HANDLE WakeEvent(const ProcessStopSignals& /*stop*/) { return Events().wake; }

}  // namespace gris
