#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/broker_report.h"
#include "app/link_readout.h"
#include "app/publish_messages.h"
#include "app/run_observer.h"
#include "app/reception_measurer.h"
#include "display/display.h"
#include "publish/mqtt_client.h"

namespace gris {

// --publish: every reception handed to the broker's client as one batch (its row,
// the retained latest, the picture when asked for), the port's state, the link
// readout once a second while connected, and what becomes of the broker on status
// line 5 (and so on the console without a window). The client's own thread does the
// talking: nothing here waits on the network. At the end, the client is finished
// with status offline.
class PublishObserver : public RunObserver, public ReceptionSink {
 public:
  // Told the counts of batches published and dropped when they change, and last
  // after the client is finished.
  using CountsListener = std::function<void(uint64_t published, uint64_t dropped)>;

  struct Parts {
    std::unique_ptr<MqttClient> client;
    StationMessages messages;
    BrokerReport report;  // what the start-up already said of the broker
    std::string port_name;
    bool pictures = false;
  };
  // How long the end waits for the broker to take what is queued and the offline status.
  static constexpr int kFinishMs = 3000;

  PublishObserver(Parts parts, Display& display, int32_t baud_rate, char decimal_separator,
                  int64_t start_ms, CountsListener counts_listener);

  void DuringReception(uint16_t count, uint16_t total, int64_t /*now_ms*/) override {
    readout_.CountInFlight(count, total);
  }
  void AfterReception(const ReceptionResult& result) override { readout_.Count(result); }
  // On the measuring thread: the client's queue takes it at once.
  void Take(const MeasuredReception& reception) override;
  void AfterPortChange(const PortChange& change) override;
  // Says what became of the broker, sends the readout when due, passes the counts
  // on; false once the broker refused the first try.
  bool KeepRunning(int64_t now_ms) override;
  int MsUntilDue(int64_t now_ms) override { return readout_.MsUntilDue(now_ms); }
  void RunEnded() override;

  // Why the run must end with a failure (the broker refused its first try); "" when
  // it need not.
  const std::string& Failure() const { return parts_.report.Failure(); }

 private:
  void PassCounts();

  const std::vector<std::string> columns_;
  Parts parts_;
  Display& display_;
  LinkReadout readout_;
  CountsListener counts_listener_;
  uint64_t published_ = 0, dropped_ = 0;  // as last passed on
};

}  // namespace gris
