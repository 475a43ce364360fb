/*
 * Turns what happens on the broker connection into the lines a user reads, and keeps the one
 * reason for which the run must end. LineFor compares each event with what the events before it
 * left in the object, so events have to be passed in the order they happened. The French lines get
 * their details through AsciiDetail, while the English line from FailureLine carries the detail as
 * received.
 */
#include "app/broker_report.h"

#include <utility>

namespace gris {
namespace {

using Kind = MqttEvent::Kind;

// The library's or the broker's words, kept to printable ASCII as every console line.
std::string AsciiDetail(const std::string& detail) {
  std::string text;
  for (const char c : detail) text += c >= ' ' && c <= '~' ? c : '?';
  return text.empty() ? "sans detail" : text;
}

// Why a try failed, in the console's words.
std::string FailureWords(const MqttEvent& event) {
  switch (event.kind) {
    case Kind::kUnreachable:
      return "injoignable : " + AsciiDetail(event.detail);
    case Kind::kNoAnswer:
      return "pas de reponse";
    case Kind::kRefusedCredentials:
      return "nom d'utilisateur ou mot de passe refuse";
    case Kind::kRefusedCertificate:
      return "certificat refuse : " + AsciiDetail(event.detail);
    case Kind::kRefusedOther:
      return "connexion refusee : " + AsciiDetail(event.detail);
    case Kind::kLost:
      return AsciiDetail(event.detail);
    case Kind::kConnected:
      // Has no failure words. It is listed instead of a default so that a compiler can warn when a
      // new kind is not handled.
      break;
  }
  return "";
}

// The kinds that can end the run at its first try; an unreachable or silent broker is not among
// them.
bool IsRefusal(Kind kind) {
  return kind == Kind::kRefusedCredentials || kind == Kind::kRefusedCertificate ||
         kind == Kind::kRefusedOther;
}

// The English line of a refusal at the first try.
std::string FailureLine(const MqttEvent& event, const std::string& url) {
  switch (event.kind) {
    case Kind::kRefusedCredentials:
      return "the broker at " + url + " refused the user name or password";
    case Kind::kRefusedCertificate:
      return "the TLS connection to the broker at " + url + " failed on a certificate: " +
             event.detail + " (--publish-ca names the authority of the broker's certificate)";
    default:
      return "the broker at " + url + " refused the connection: " + event.detail;
  }
}

}  // namespace

BrokerReport::BrokerReport(std::string broker_url, std::string topics)
    : url_(std::move(broker_url)), topics_(std::move(topics)) {}

std::string BrokerReport::LineFor(const MqttEvent& event) {
  if (event.kind == Kind::kConnected) {
    // Both flags are read before they are reset, because the wording below depends on the state
    // before this event.
    const bool first = !connected_once_, after_failure = failed_since_;
    connected_once_ = true;
    failed_since_ = false;
    last_failure_.reset();
    // A clean first connection also names the topics. After failed tries it says "trouve", and
    // after an earlier connection "retrouve".
    if (first && !after_failure) {
      return "courtier MQTT connecte : " + url_ + ", sujets " + topics_;
    }
    return std::string(first ? "courtier MQTT trouve : " : "courtier MQTT retrouve : ") + url_;
  }
  // Done before the repeat test below, which may return early. A reason already kept is not
  // replaced.
  if (event.first && IsRefusal(event.kind) && failure_.empty()) {
    failure_ = FailureLine(event, url_);
  }
  failed_since_ = true;
  // Only the kind is compared: a second kUnreachable with another detail stays silent, but
  // kUnreachable, kNoAnswer, kUnreachable gives three lines. A connection clears the memory, so
  // the next failure is said again.
  if (last_failure_ == event.kind) return "";
  last_failure_ = event.kind;
  if (event.kind == Kind::kLost) {
    return "courtier MQTT perdu : " + url_ + " (" + FailureWords(event) + ")" + RetryText(event);
  }
  return "courtier MQTT : en attente de " + url_ + " (" + FailureWords(event) + ")" +
         RetryText(event);
}

std::string BrokerReport::StillTryingLine() const {
  return "courtier MQTT : en attente de " + url_ + " (pas encore de reponse)";
}

std::string BrokerReport::RetryText(const MqttEvent& event) const {
  if (event.retry_in_ms <= 0) return "";
  // Rounds up, so a short wait is not shown as 0 s: 1 ms gives 1 s, and 1500 ms gives 2499 / 1000
  // = 2 s.
  return ", nouvel essai dans " + std::to_string((event.retry_in_ms + 999) / 1000) + " s";
}

}  // namespace gris
