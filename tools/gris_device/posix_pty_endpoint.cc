/*
 * Presents the simulated device as the master of a pseudo-terminal and keeps a link in the ports
 * folder pointing at its slave. Create prepares the folder, opens the terminal and only then
 * installs the link, which needs the slave's path. WaitAttached looks at the master's hang-up
 * state and sleeps on the inotify watch between looks. Hangup discards the terminal and builds
 * another, moving the same link to the new slave.
 */
#include "posix_pty_endpoint.h"
#include "posix_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <termios.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/port_name.h"

namespace gris::device {
namespace {

// Longest single sleep in WaitAttached, so an opening is noticed within about 100 ms even when no
// inotify event arrives.
constexpr auto kAttachTick = std::chrono::milliseconds(100);

}  // namespace

std::unique_ptr<PtyEndpoint> PtyEndpoint::Create(const std::string& program, int com, bool force,
                                                 const ProcessStopSignals& stop,
                                                 std::string* error) {
  std::unique_ptr<PtyEndpoint> endpoint(new PtyEndpoint(stop));
  endpoint->com_ = com;
  std::filesystem::path folder = std::filesystem::path(program).parent_path();
  // A bare program name has no parent path; the current folder stands in and the ports folder
  // becomes "./ports".
  if (folder.empty()) folder = ".";
  const std::string ports = (folder / "ports").string();
  if (!MayMakePortsFolder(folder.string(), ports, error)) return nullptr;
  if (!EnsureFolder(ports, error)) return nullptr;
  if (!endpoint->OpenTerminal(error)) return nullptr;
  endpoint->link_ = PortLink::Install(ports + "/" + PortName(com), endpoint->slave_path_,
                                      force, error);
  if (!endpoint->link_) return nullptr;
  return endpoint;
}

bool PtyEndpoint::OpenTerminal(std::string* error) {
  auto fail = [&](const char* what) {
    *error = std::string(what) + ": " + std::strerror(errno);
    // The message has taken errno by now; closing the master may overwrite it.
    master_.Reset();
    return false;
  };
  master_.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!master_.Valid()) return fail("cannot create a pseudo-terminal");
  if (::grantpt(master_.Get()) != 0 || ::unlockpt(master_.Get()) != 0) {
    return fail("cannot unlock the pseudo-terminal");
  }
  char name[128];
  if (::ptsname_r(master_.Get(), name, sizeof name) != 0) return fail("cannot name the pseudo-terminal");
  slave_path_ = name;

  // Raw mode on the slave, so that nothing is echoed or translated between the
  // program's opening and its own settings. Closing the slave again arms the
  // hang-up state that tells when the program has it open.
  UniqueFd slave(::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave.Valid()) return fail("cannot open the pseudo-terminal's slave");
  termios mode;
  if (::tcgetattr(slave.Get(), &mode) != 0) return fail("cannot read the terminal mode");
  ::cfmakeraw(&mode);
  mode.c_cflag |= CLOCAL | CREAD;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  if (::tcsetattr(slave.Get(), TCSANOW, &mode) != 0) return fail("cannot set the terminal mode");
  slave.Reset();

  watch_.Reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  // The watch is optional: when it cannot be had, watch_ stays invalid and WaitAttached relies on
  // its tick.
  if (watch_.Valid() && ::inotify_add_watch(watch_.Get(), slave_path_.c_str(), IN_OPEN) < 0) {
    watch_.Reset();
  }
  return true;
}

std::string PtyEndpoint::Description() const {
  return PortName(com_) + " " + link_->path() + " -> " + slave_path_;
}

bool PtyEndpoint::PeerHasSlaveOpen() const {
  // No events are asked for, because poll reports POLLHUP regardless; the zero timeout makes this
  // a look, not a wait.
  pollfd state = {master_.Get(), 0, 0};
  if (::poll(&state, 1, 0) < 0) return false;
  return (state.revents & POLLHUP) == 0;
}

LineStatus PtyEndpoint::WaitAttached() {
  for (;;) {
    // Looked at before each sleep, so a slave opened before this call counts without an event.
    if (PeerHasSlaveOpen()) return LineStatus::kOk;
    const LineStatus status = WaitFd(stop_, watch_.Valid() ? watch_.Get() : -1, POLLIN,
                                     Clock::now() + kAttachTick);
    if (status == LineStatus::kInterrupted) return status;
    if (watch_.Valid()) {
      char events[4096];
      // Empties the queue, or the descriptor would stay readable and later waits would return at
      // once. The descriptor is non-blocking, so the read fails when nothing is left and ends the
      // loop.
      while (::read(watch_.Get(), events, sizeof events) > 0) {
      }
    }
  }
}

bool PtyEndpoint::Hangup(std::string* error) {
  // Closing the master is what hangs up the program's side. If OpenTerminal then fails, the link
  // is not moved and still names the old slave.
  master_.Reset();
  watch_.Reset();
  return OpenTerminal(error) && link_->Retarget(slave_path_, error);
}

}  // namespace gris::device
