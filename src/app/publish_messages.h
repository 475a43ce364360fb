#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "publish/mqtt_client.h"

namespace gris {

// What one station publishes, every topic under PREFIX/STATION/: made from texts the
// run already has (the live view's JSON rows and link readout), so that a consumer
// reads the same fields and number forms as the page and measures.csv.
class StationMessages {
 public:
  StationMessages(std::string prefix, std::string station);

  const std::string& Station() const { return station_; }
  // "PREFIX/STATION/<leaf>".
  std::string Topic(std::string_view leaf) const;

  // status, retained, QoS 1: "online", or "offline" (also the Last Will).
  MqttMessage Status(bool online) const;
  // port, retained, QoS 1: {"name", "connected", "text"}, the text null while
  // connected.
  MqttMessage Port(const std::string& name, bool connected, const std::string& text) const;
  // One reception's batch: reception (QoS 1) and latest (retained, QoS 1), each the
  // JSON row `row_json` with "station" added at its end; then picture (retained,
  // QoS 1) holding `picture_pgm` unless it is empty.
  std::vector<MqttMessage> Reception(const std::string& row_json,
                                     std::string picture_pgm) const;
  // stats, QoS 0, not retained: the link readout's JSON with "published" and
  // "publish_dropped" added at its end.
  MqttMessage Stats(const std::string& stats_json, uint64_t published, uint64_t dropped) const;

  // Home Assistant's discovery: one retained sensor config for each measure column
  // (the micrometre ones only `with_micrometres`), under
  // DISCOVERY/sensor/gris_STATION_COLUMN/config, reading its value from latest and
  // its availability from status.
  std::vector<MqttMessage> Discovery(const std::string& discovery_prefix, bool with_micrometres,
                                     const std::string& version) const;

 private:
  std::string base_;  // "PREFIX/STATION/"
  std::string station_;
};

// The measure columns that discovery announces, with the name and unit it gives
// each ("" for none), in the columns' order.
struct MeasureSensor {
  const char* column;
  const char* name;
  const char* unit;
};
const std::vector<MeasureSensor>& MeasureSensors();

// The topic Home Assistant says it is back on ("online"), when every config is sent
// again: DISCOVERY/status.
std::string DiscoveryStatusTopic(const std::string& discovery_prefix);

}  // namespace gris
