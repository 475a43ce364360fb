/*
 * Joins signals to polling: the handler stores the signal number and writes a byte to a pipe whose
 * read end InterruptWakeFd gives out. The byte is not read here.
 */
#include "interrupt.h"
#include "posix_wait.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace gris::device {
namespace {

std::atomic<int> g_signal{0};
int g_pipe[2] = {-1, -1};

void OnSignal(int signal_number) {
  // The handler may run between a failed call and the caller's look at errno, so write must not
  // change it.
  const int saved_errno = errno;
  g_signal.store(signal_number);
  const char byte = 1;
  // The pipe is non-blocking; once full, the byte is not needed.
  [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
  errno = saved_errno;
}

}  // namespace

bool Interrupt::Install() {
  if (g_pipe[0] >= 0) return true;
  // The pipe comes before the handlers, so OnSignal has a descriptor to write to.
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);
  return true;
}

bool Interrupt::Requested() { return g_signal.load() != 0; }

int InterruptWakeFd() { return g_pipe[0]; }

int Interrupt::Signal() { return g_signal.load(); }

}  // namespace gris::device
