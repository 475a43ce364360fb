#include "app/posix_stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace gris {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<bool> g_requested{false};
std::atomic<int> g_wake_descriptor{-1};
// The actions installed before, given back by the destructor and taken over by a
// second signal.
struct sigaction g_previous[3];

void OnStopSignal(int signal_number) {
  if (g_requested.exchange(true)) {
    // Asked twice: whatever handled the signal before takes over.
    for (int i = 0; i < 3; ++i) {
      if (kStopSignals[i] == signal_number) sigaction(signal_number, &g_previous[i], nullptr);
    }
    ::raise(signal_number);
    return;
  }
  const int descriptor = g_wake_descriptor.load();
  if (descriptor >= 0) {
    const char byte = 1;
    const ssize_t ignored = ::write(descriptor, &byte, 1);
    (void)ignored;  // a full pipe is already readable
  }
}

}  // namespace

PosixStopSignals::PosixStopSignals() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    read_end_.Reset(ends[0]);
    write_end_.Reset(ends[1]);
  }
  g_requested.store(false);
  g_wake_descriptor.store(write_end_.Get());
  for (int i = 0; i < 3; ++i) {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(kStopSignals[i], &action, &g_previous[i]);
  }
}

PosixStopSignals::~PosixStopSignals() {
  for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &g_previous[i], nullptr);
  g_wake_descriptor.store(-1);
}

bool PosixStopSignals::Requested() const { return g_requested.load(); }

}  // namespace gris
