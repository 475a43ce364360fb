#include "app/publish_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record/measure_row.h"

namespace gris {
namespace {

void ExpectMessage(const MqttMessage& message, const std::string& topic,
                   const std::string& payload, int qos, bool retain) {
  EXPECT_EQ(message.topic, topic);
  EXPECT_EQ(message.payload, payload) << topic;
  EXPECT_EQ(message.qos, qos) << topic;
  EXPECT_EQ(message.retain, retain) << topic;
}

TEST(StationMessagesTest, StatusAndPortAreRetainedState) {
  const StationMessages messages("lab/a", "st1");
  EXPECT_EQ(messages.Topic("latest"), "lab/a/st1/latest");
  ExpectMessage(messages.Status(true), "lab/a/st1/status", "online", 1, true);
  ExpectMessage(messages.Status(false), "lab/a/st1/status", "offline", 1, true);
  ExpectMessage(messages.Port("COM40", true, ""), "lab/a/st1/port",
                R"({"name":"COM40","connected":true,"text":null})", 1, true);
  ExpectMessage(messages.Port("/dev/ttyUSB0", false, "port serie perdu : /dev/ttyUSB0"),
                "lab/a/st1/port",
                R"({"name":"/dev/ttyUSB0","connected":false,"text":"port serie perdu : /dev/ttyUSB0"})",
                1, true);
}

TEST(StationMessagesTest, AReceptionIsItsRowWithTheStationOnTwoTopicsAndThePictureOnAThird) {
  const StationMessages messages("gris", "bench-7");
  const std::string row = R"({"index":12,"whole":true,"gx":2.5,"texts":{"results":"Gx"}})";
  const std::string with_station =
      R"({"index":12,"whole":true,"gx":2.5,"texts":{"results":"Gx"},"station":"bench-7"})";
  std::vector<MqttMessage> batch = messages.Reception(row, "");
  ASSERT_EQ(batch.size(), 2u);
  ExpectMessage(batch[0], "gris/bench-7/reception", with_station, 1, false);
  ExpectMessage(batch[1], "gris/bench-7/latest", with_station, 1, true);

  const std::string pgm("P5\n1 1\n255\n\0", 12);
  batch = messages.Reception(row, pgm);
  ASSERT_EQ(batch.size(), 3u);
  ExpectMessage(batch[2], "gris/bench-7/picture", pgm, 1, true);
}

TEST(StationMessagesTest, StatsAreTheReadoutWithTheCountsSentAtMostOnce) {
  const StationMessages messages("gris", "st1");
  ExpectMessage(messages.Stats(R"({"images_per_s":1.5,"line":"flux : 1.5"})", 7, 2),
                "gris/st1/stats",
                R"({"images_per_s":1.5,"line":"flux : 1.5","published":7,"publish_dropped":2})", 0,
                false);
}

TEST(StationMessagesTest, DiscoveryHasOneSensorConfigForEachMeasure) {
  const StationMessages messages("lab", "st1");
  const std::vector<MqttMessage> configs = messages.Discovery("homeassistant", false, "1.0.0");
  // The 23 measure columns but the four in micrometres.
  ASSERT_EQ(configs.size(), 19u);
  ExpectMessage(
      configs[0], "homeassistant/sensor/gris_st1_gx/config",
      R"({"name":"Centroid x","unique_id":"gris_st1_gx","object_id":"gris_st1_gx",)"
      R"("state_topic":"lab/st1/latest","value_template":"{{ value_json.gx }}",)"
      R"("unit_of_measurement":"px","state_class":"measurement",)"
      R"("availability_topic":"lab/st1/status","payload_available":"online",)"
      R"("payload_not_available":"offline","device":{"identifiers":["gris_st1"],)"
      R"("name":"gris st1","manufacturer":"gris","model":"grey-level picture receiver",)"
      R"("sw_version":"1.0.0"}})",
      1, true);
  // A measure without a unit has none in its config.
  ExpectMessage(
      configs[10], "homeassistant/sensor/gris_st1_eccentricity/config",
      R"({"name":"Eccentricity","unique_id":"gris_st1_eccentricity",)"
      R"("object_id":"gris_st1_eccentricity","state_topic":"lab/st1/latest",)"
      R"("value_template":"{{ value_json.eccentricity }}","state_class":"measurement",)"
      R"("availability_topic":"lab/st1/status","payload_available":"online",)"
      R"("payload_not_available":"offline","device":{"identifiers":["gris_st1"],)"
      R"("name":"gris st1","manufacturer":"gris","model":"grey-level picture receiver",)"
      R"("sw_version":"1.0.0"}})",
      1, true);
  const std::vector<MqttMessage> with_um = messages.Discovery("ha", true, "1.0.0");
  ASSERT_EQ(with_um.size(), 23u);
  EXPECT_EQ(with_um.back().topic, "ha/sensor/gris_st1_beam_minor_um/config");
  EXPECT_NE(with_um.back().payload.find(R"("unit_of_measurement":"µm")"), std::string::npos)
      << with_um.back().payload;
  EXPECT_EQ(DiscoveryStatusTopic("ha"), "ha/status");
}

TEST(StationMessagesTest, DiscoveryNamesEveryMeasureColumnInOrder) {
  std::string columns;
  for (const MeasureSensor& sensor : MeasureSensors()) {
    columns += (columns.empty() ? "" : ",") + std::string(sensor.column);
  }
  EXPECT_EQ(columns, kMeasureColumns) << "a new measure column needs its sensor";
}

}  // namespace
}  // namespace gris
