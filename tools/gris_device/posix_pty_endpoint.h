#pragma once

#include <memory>
#include <string>

#include "core/posix_unique_fd.h"
#include "core/stop_signals.h"
#include "endpoint.h"
#include "posix_port_link.h"

namespace gris::device {

// A pseudo-terminal whose slave side is linked as ports/COM<n> beside a program.
//
// Bytes written before the program opens the slave would wait in the terminal and
// then be discarded by the program's own flush on opening, so frames are sent only
// while the program has the slave open. This endpoint keeps no slave descriptor of
// its own after setting raw mode: Linux then reports POLLHUP on the master exactly
// while no one has the slave open. An inotify watch on the slave wakes the wait
// when the program opens it (a slow tick stands in where inotify is missing).
class PtyEndpoint : public Endpoint {
 public:
  // Creates the pseudo-terminal and the link ports/COM<com> in the folder of
  // `program` (the ports folder is made when missing). Null, with *error, on failure.
  static std::unique_ptr<PtyEndpoint> Create(const std::string& program, int com, bool force,
                                             const ProcessStopSignals& stop, std::string* error);

  LineHandle handle() const override { return master_.Get(); }
  std::string Description() const override;
  bool WaitsForPeer() const override { return true; }
  LineStatus WaitAttached() override;
  bool Hangup(std::string* error) override;
  // A fresh pseudo-terminal at the same link: a terminal the program left behind
  // may keep state of its own, notably the exclusive-use flag (TIOCEXCL), which
  // outlives the program's last close while the master is open and would make
  // every later opening fail with EBUSY for all but root.
  bool Renew(std::string* error) override { return Hangup(error); }

 private:
  explicit PtyEndpoint(const ProcessStopSignals& stop) : stop_(stop) {}
  bool OpenTerminal(std::string* error);
  bool PeerHasSlaveOpen() const;

  const ProcessStopSignals& stop_;
  int com_ = 0;
  UniqueFd master_;
  UniqueFd watch_;  // inotify on the slave
  std::string slave_path_;
  std::unique_ptr<PortLink> link_;
};

}  // namespace gris::device
