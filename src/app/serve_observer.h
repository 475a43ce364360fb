#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/link_readout.h"
#include "app/run_observer.h"
#include "app/reception_measurer.h"
#include "serve/http_server.h"
#include "serve/live_state.h"

namespace gris {

// --serve: publishes the run into the live view's state, which its server reads on
// a thread of its own: each reception as the row measures.csv gets (the same
// columns, from the same record) with its frame and the texts the window shows of
// it (on the measuring thread), the port lost and found, and the link readout once a
// second, numbers and line. The server stops when the run ends.
class ServeObserver : public RunObserver, public ReceptionSink {
 public:
  ServeObserver(std::unique_ptr<LiveState> live, std::unique_ptr<HttpServer> server,
                int32_t baud_rate, char decimal_separator, int64_t start_ms);

  // The bytes of a frame still coming count in the readout as --stats counts them.
  void DuringReception(uint16_t count, uint16_t total, int64_t /*now_ms*/) override {
    readout_.CountInFlight(count, total);
  }
  void AfterReception(const ReceptionResult& result) override { readout_.Count(result); }
  void Take(const MeasuredReception& reception) override;
  void AfterPortChange(const PortChange& change) override;
  bool KeepRunning(int64_t now_ms) override;
  int MsUntilDue(int64_t now_ms) override { return readout_.MsUntilDue(now_ms); }
  void RunEnded() override { server_.reset(); }

 private:
  const std::vector<std::string> columns_;
  std::unique_ptr<LiveState> live_;
  std::unique_ptr<HttpServer> server_;  // after live_: stopped before it goes
  const char decimal_separator_;
  LinkReadout readout_;
};

}  // namespace gris
