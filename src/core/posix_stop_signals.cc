#include "core/posix_stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <iterator>

#include "core/posix_unique_fd.h"

namespace gris {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kStopSignalCount = std::size(kStopSignals);

std::atomic<bool> g_requested{false};
// The pipe that wakes the waits: its write end for the handler, -1 while none.
std::atomic<int> g_wake_write_end{-1};
UniqueFd g_read_end;
UniqueFd g_write_end;
// The actions installed before, given back by the destructor and taken over by a
// second signal.
struct sigaction g_previous[kStopSignalCount];

void OnStopSignal(int signal_number) {
  const int saved_errno = errno;
  if (g_requested.exchange(true)) {
    // Asked twice: whatever handled the signal before takes over, as soon as this
    // handler returns and the signal is no longer blocked.
    for (std::size_t i = 0; i < kStopSignalCount; ++i) {
      if (kStopSignals[i] == signal_number) sigaction(signal_number, &g_previous[i], nullptr);
    }
    ::raise(signal_number);
  } else if (const int descriptor = g_wake_write_end.load(); descriptor >= 0) {
    const char byte = 1;
    // The pipe is non-blocking; a full one is already readable.
    [[maybe_unused]] const ssize_t written = ::write(descriptor, &byte, 1);
  }
  errno = saved_errno;
}

}  // namespace

ProcessStopSignals::ProcessStopSignals() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    g_read_end.Reset(ends[0]);
    g_write_end.Reset(ends[1]);
  }
  g_requested.store(false);
  g_wake_write_end.store(g_write_end.Get());
  for (std::size_t i = 0; i < kStopSignalCount; ++i) {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(kStopSignals[i], &action, &g_previous[i]);
  }
}

ProcessStopSignals::~ProcessStopSignals() {
  for (std::size_t i = 0; i < kStopSignalCount; ++i) {
    sigaction(kStopSignals[i], &g_previous[i], nullptr);
  }
  g_wake_write_end.store(-1);
  g_write_end.Reset();
  g_read_end.Reset();
}

bool ProcessStopSignals::Requested() const { return g_requested.load(); }

bool ProcessStopSignals::Installed() const { return g_read_end.Valid(); }

int WakeDescriptor(const ProcessStopSignals& /*stop*/) { return g_read_end.Get(); }

}  // namespace gris
