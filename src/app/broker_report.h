#pragma once

#include <optional>
#include <string>

#include "publish/mqtt_client.h"

namespace gris {

// What the run says of its broker as the client's events come: the console line or
// status line 5 (French, plain ASCII, as the port's lines), and the one English line
// that ends the run when the broker refused the run's very first try.
class BrokerReport {
 public:
  // `broker_url` as BrokerUrl gives it; `topics` "PREFIX/STATION/".
  BrokerReport(std::string broker_url, std::string topics);

  // The words for `event`; "" when nothing new is to be said (a retry failing as the
  // one before did).
  std::string LineFor(const MqttEvent& event);
  // The line said when the first try has not ended yet, while the run starts.
  std::string StillTryingLine() const;
  // Set once the run's first try was refused (user name or password, certificate, or
  // another refusal): the reason the run ends, for standard error without "gris: ".
  const std::string& Failure() const { return failure_; }

 private:
  std::string RetryText(const MqttEvent& event) const;

  std::string url_;
  std::string topics_;
  bool connected_once_ = false;
  bool failed_since_ = false;  // a failure since the last connection (or the start)
  // The kind of the last failure said, so that a run of the same failures is said once.
  std::optional<MqttEvent::Kind> last_failure_;
  std::string failure_;
};

}  // namespace gris
