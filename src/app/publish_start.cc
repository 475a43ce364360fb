/*
 * Brings up publishing for a run: a broker client is started with its options, given the station's
 * retained picture of itself, and its first outcome is awaited. StartPublishing sets every state
 * before it waits, so nothing depends on the connection being there yet. AwaitFirstTry polls the
 * client's events through a BrokerReport, and that same report is later moved to the caller with
 * the client and messages. The caller's parts are filled only on success.
 */
#include "app/publish_start.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <utility>

#include "app/status_texts.h"

namespace gris {
namespace {

// Bounds how late an outcome is noticed, and how far the wait can run past its deadline, since the
// last sleep is not shortened.
constexpr auto kPollInterval = std::chrono::milliseconds(10);

// "gris-STATION-<8 hex digits>": a client of its own at the broker even when two
// stations were given the same name by mistake (the same identifier would have the
// broker drop one connection for the other, again and again).
std::string ClientId(const std::string& station) {
  std::random_device random;
  char suffix[16];
  // Zero padding keeps the suffix at eight digits: 0x2a gives 0000002a. With the terminator that
  // takes 9 of the 16 bytes.
  std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
  return "gris-" + station + "-" + suffix;
}

MqttClientOptions ClientOptions(const PublishSettings& settings,
                                const StationMessages& messages) {
  MqttClientOptions options;
  options.endpoint = settings.endpoint;
  options.client_id = ClientId(messages.Station());
  options.will = messages.Status(false);
  options.queue_limit = settings.queue;
  // Without a discovery prefix both resend options keep their defaults. With one, the payload is
  // the word Home Assistant announces its start with.
  if (settings.discovery_prefix) {
    options.resend_topic = DiscoveryStatusTopic(*settings.discovery_prefix);
    options.resend_payload = "online";
  }
  return options;
}

// Waits for the first try's outcome, saying on the console what it was; false with
// *error when it was a refusal.
bool AwaitFirstTry(MqttClient& client, BrokerReport& report, int wait_ms, Console& console,
                   std::string* error) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    const std::vector<MqttEvent> events = client.TakeEvents();
    for (const MqttEvent& event : events) {
      const std::string line = report.LineFor(event);
      // Tested after LineFor has been given the event. A refusal goes back through *error alone,
      // its line not written to the console.
      if (!report.Failure().empty()) {
        *error = report.Failure();
        return false;
      }
      if (!line.empty()) console.WriteLine(line);
    }
    // Any batch of events ends the wait, even one that gave no line to write.
    if (!events.empty()) return true;
    // Tested after the events are taken, so a wait of 0 ms still looks once.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  console.WriteLine(report.StillTryingLine());
  return true;
}

}  // namespace

bool StartPublishing(const PublishSettings& settings, const InstrumentPlatform& platform,
                     const std::string& port_name, bool port_awaited, bool with_micrometres,
                     Console& console, std::optional<PublishObserver::Parts>* parts,
                     std::string* error) {
  const std::string station = settings.station.empty()
                                  ? StationName(platform.machine_names().host_name)
                                  : settings.station;
  StationMessages messages(settings.prefix, station);
  std::string reason;
  std::unique_ptr<MqttClient> client =
      platform.start_mqtt_client(ClientOptions(settings, messages), &reason);
  if (!client) {
    *error = "cannot publish to " + BrokerUrl(settings.endpoint) + ": " + reason;
    return false;
  }
  client->SetState(messages.Status(true));
  client->SetState(messages.Port(port_name, !port_awaited,
                                 port_awaited ? PortAwaitedText(port_name) : ""));
  if (settings.discovery_prefix) {
    for (MqttMessage& config :
         messages.Discovery(*settings.discovery_prefix, with_micrometres, GRIS_VERSION)) {
      client->SetState(std::move(config));
    }
  }
  BrokerReport report(BrokerUrl(settings.endpoint), messages.Topic(""));
  // A timeout counts as success and the run goes on; on a refusal the client is destroyed on
  // return and *parts stays untouched.
  if (!AwaitFirstTry(*client, report, platform.broker_wait_ms, console, error)) return false;
  *parts = PublishObserver::Parts{std::move(client), std::move(messages), std::move(report),
                                  port_name, settings.pictures};
  return true;
}

}  // namespace gris
