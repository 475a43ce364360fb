/*
 * Builds the MQTT messages of one station: topic, payload, QoS and retain flag, without sending
 * anything. Topics share the base "PREFIX/STATION/" made once in the constructor. Reception and
 * statistics payloads are JSON texts made elsewhere, to which WithMember adds members at the end
 * without parsing them; the port's state and the discovery configs are built as JSON objects. The
 * discovery configs point back at the "latest" and "status" topics, so a change to those topics or
 * their payloads must be made in both places.
 */
#include "app/publish_messages.h"

#include <nlohmann/json.hpp>

#include <string_view>
#include <utility>

namespace gris {
namespace {

using Json = nlohmann::ordered_json;

// -1 writes the JSON on one line and `false` keeps UTF-8 such as "µm" unescaped. With `replace`,
// invalid UTF-8 in a port's text becomes U+FFFD; the library's default would throw.
std::string Dump(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// `object` (a JSON object's text) with one more member at its end, `value` being
// its JSON text.
std::string WithMember(std::string object, std::string_view name, const std::string& value) {
  // A text not ending in '}', even one with a blank after it, is given back unchanged, without the
  // member.
  if (object.empty() || object.back() != '}') return object;
  object.pop_back();
  // After the pop an empty object is just "{", which takes no comma: "{}" becomes {"a":1}, while
  // {"a":1} becomes {"a":1,"b":2}.
  if (object.size() > 1) object += ',';
  object += Dump(Json(name));
  object += ':';
  object += value;
  object += '}';
  return object;
}

MqttMessage Message(std::string topic, std::string payload, int qos, bool retain) {
  return MqttMessage{std::move(topic), std::move(payload), qos, retain};
}

bool IsMicrometreColumn(std::string_view column) { return column.ends_with("_um"); }

}  // namespace

// base_ is declared before station_ and so is initialised first: it copies `station` before the
// move empties it. Swapping the two fields would break the topics.
StationMessages::StationMessages(std::string prefix, std::string station)
    : base_(std::move(prefix) + "/" + station + "/"), station_(std::move(station)) {}

std::string StationMessages::Topic(std::string_view leaf) const {
  return base_ + std::string(leaf);
}

MqttMessage StationMessages::Status(bool online) const {
  return Message(Topic("status"), online ? "online" : "offline", 1, true);
}

MqttMessage StationMessages::Port(const std::string& name, bool connected,
                                  const std::string& text) const {
  Json json = Json::object();
  json["name"] = name;
  json["connected"] = connected;
  // A disconnected port without a text also gets null, so a consumer never sees an empty string
  // here.
  json["text"] = connected || text.empty() ? Json(nullptr) : Json(text);
  return Message(Topic("port"), Dump(json), 1, true);
}

// `payload` is copied into the first message and moved into the second, so both carry the same
// text.
std::vector<MqttMessage> StationMessages::Reception(const std::string& row_json,
                                                    std::string picture_pgm) const {
  std::string payload = WithMember(row_json, "station", Dump(Json(station_)));
  std::vector<MqttMessage> batch;
  batch.push_back(Message(Topic("reception"), payload, 1, false));
  batch.push_back(Message(Topic("latest"), std::move(payload), 1, true));
  if (!picture_pgm.empty()) {
    batch.push_back(Message(Topic("picture"), std::move(picture_pgm), 1, true));
  }
  return batch;
}

// The nested calls fix the order: "published" goes in first, then "publish_dropped" after it.
// Numbers are already valid JSON text and need no Dump.
MqttMessage StationMessages::Stats(const std::string& stats_json, uint64_t published,
                                   uint64_t dropped) const {
  const std::string payload =
      WithMember(WithMember(stats_json, "published", std::to_string(published)),
                 "publish_dropped", std::to_string(dropped));
  return Message(Topic("stats"), payload, 0, false);
}

std::vector<MqttMessage> StationMessages::Discovery(const std::string& discovery_prefix,
                                                    bool with_micrometres,
                                                    const std::string& version) const {
  // All the sensors carry this same device object, by which Home Assistant groups them under one
  // device.
  Json device = Json::object();
  device["identifiers"] = Json::array({"gris_" + station_});
  device["name"] = "gris " + station_;
  device["manufacturer"] = "gris";
  device["model"] = "grey-level picture receiver";
  device["sw_version"] = version;
  std::vector<MqttMessage> configs;
  for (const MeasureSensor& sensor : MeasureSensors()) {
    if (IsMicrometreColumn(sensor.column) && !with_micrometres) continue;
    // For station line-2 and column gx the id is gris_line-2_gx, and with the prefix homeassistant
    // the topic is homeassistant/sensor/gris_line-2_gx/config.
    const std::string id = "gris_" + station_ + "_" + sensor.column;
    Json config = Json::object();
    config["name"] = sensor.name;
    config["unique_id"] = id;
    config["object_id"] = id;
    config["state_topic"] = Topic("latest");
    // Gives "{{ value_json.gx }}" for gx: the column must be spelled as the member's name in the
    // JSON row.
    config["value_template"] = std::string("{{ value_json.") + sensor.column + " }}";
    if (*sensor.unit != '\0') config["unit_of_measurement"] = sensor.unit;
    config["state_class"] = "measurement";
    config["availability_topic"] = Topic("status");
    // These two must stay the exact payloads that Status sends.
    config["payload_available"] = "online";
    config["payload_not_available"] = "offline";
    config["device"] = device;
    configs.push_back(
        Message(discovery_prefix + "/sensor/" + id + "/config", Dump(config), 1, true));
  }
  return configs;
}

// Built on the first call and kept until the program ends, so the reference stays valid. An empty
// unit makes Discovery leave out unit_of_measurement, and a column ending in "_um" is announced
// only when micrometres are asked for.
const std::vector<MeasureSensor>& MeasureSensors() {
  static const std::vector<MeasureSensor> kSensors = {
      {"gx", "Centroid x", "px"},
      {"gy", "Centroid y", "px"},
      {"surf", "Area", "px²"},
      {"i1", "Moment I1", "px²"},
      {"i2", "Moment I2", "px²"},
      {"angle_rad", "Angle (radians)", "rad"},
      {"angle_deg", "Angle", "°"},
      {"major", "Major axis", "px"},
      {"minor", "Minor axis", "px"},
      {"long_axis_deg", "Long axis", "°"},
      {"eccentricity", "Eccentricity", ""},
      {"threshold", "Threshold", ""},
      {"beam_x", "Beam x", "px"},
      {"beam_y", "Beam y", "px"},
      {"beam_major", "Beam major diameter", "px"},
      {"beam_minor", "Beam minor diameter", "px"},
      {"beam_angle_deg", "Beam angle", "°"},
      {"beam_background", "Beam background", ""},
      {"beam_iterations", "Beam iterations", ""},
      {"beam_x_um", "Beam x (µm)", "µm"},
      {"beam_y_um", "Beam y (µm)", "µm"},
      {"beam_major_um", "Beam major diameter (µm)", "µm"},
      {"beam_minor_um", "Beam minor diameter (µm)", "µm"},
  };
  return kSensors;
}

std::string DiscoveryStatusTopic(const std::string& discovery_prefix) {
  return discovery_prefix + "/status";
}

}  // namespace gris
