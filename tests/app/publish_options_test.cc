#include "app/publish_options.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace gris {
namespace {

TEST(ParsePublishUrlTest, TheBrokerAndThePrefixOfEachForm) {
  struct Case {
    std::string url;
    bool tls;
    std::string user, host;
    int port;
    std::string prefix;
  };
  const Case cases[] = {
      {"mqtt://broker", false, "", "broker", 1883, "gris"},
      {"mqtts://broker", true, "", "broker", 8883, "gris"},
      {"mqtt://gris@broker.lab:1884/lab/line-2", false, "gris", "broker.lab", 1884, "lab/line-2"},
      {"mqtts://station.7@10.0.0.5:65535/a", true, "station.7", "10.0.0.5", 65535, "a"},
      {"mqtt://[::1]:1999", false, "", "::1", 1999, "gris"},
      {"mqtts://u@[2001:db8::1]/plant/hall_3", true, "u", "2001:db8::1", 8883, "plant/hall_3"},
      {"mqtt://broker:1/x.y-z", false, "", "broker", 1, "x.y-z"},
  };
  for (const Case& c : cases) {
    PublishSettings settings;
    std::string error;
    ASSERT_TRUE(ParsePublishUrl(c.url, &settings, &error)) << c.url << ": " << error;
    EXPECT_EQ(settings.endpoint.tls, c.tls) << c.url;
    EXPECT_EQ(settings.endpoint.user, c.user) << c.url;
    EXPECT_EQ(settings.endpoint.host, c.host) << c.url;
    EXPECT_EQ(settings.endpoint.port, c.port) << c.url;
    EXPECT_EQ(settings.prefix, c.prefix) << c.url;
    EXPECT_TRUE(settings.endpoint.password.empty()) << c.url;
  }
}

TEST(ParsePublishUrlTest, WrongUrlsAreRefusedWithTheValue) {
  const char* const urls[] = {
      "http://broker", "MQTT://broker", "broker", "mqtt:/broker", "mqtt://", "mqtt://:1883",
      "mqtt://broker:", "mqtt://broker:0", "mqtt://broker:65536", "mqtt://broker:01883",
      "mqtt://broker:x", "mqtt://bro_ker", "mqtt://[::1", "mqtt://[broker]", "mqtt://[::1]x",
      "mqtt://@broker", "mqtt://a@b@broker", "mqtt://broker/", "mqtt://broker/a//b",
      "mqtt://broker/a/", "mqtt://broker//a", "mqtt://broker/a/+", "mqtt://broker/a#",
      "mqtt://broker/$SYS", "mqtt://broker/a b", "mqtt://broker/caf\xc3\xa9",
  };
  for (const char* url : urls) {
    PublishSettings settings;
    std::string error;
    EXPECT_FALSE(ParsePublishUrl(url, &settings, &error)) << url;
    EXPECT_TRUE(error.starts_with("--publish: ")) << error;
    EXPECT_NE(error.find(std::string("'") + url + "'"), std::string::npos) << error;
  }
}

TEST(ParsePublishUrlTest, APasswordInTheUrlIsRefusedWithoutBeingRepeated) {
  for (const char* url : {"mqtt://gris:hunter2@broker", "mqtts://gris:hunter2@broker:8884/lab",
                          "mqtt://gris:hunt/er2@broker", "mqtt://:hunter2@broker"}) {
    PublishSettings settings;
    std::string error;
    EXPECT_FALSE(ParsePublishUrl(url, &settings, &error)) << url;
    EXPECT_EQ(error.find("hunt"), std::string::npos) << error;
    EXPECT_NE(error.find("GRIS_MQTT_PASSWORD"), std::string::npos) << error;
    EXPECT_NE(error.find("--publish-password-file"), std::string::npos) << error;
  }
}

TEST(StationNameTest, EveryOtherCharacterBecomesAnUnderscore) {
  const std::pair<std::string, std::string> cases[] = {
      {"line-2_a", "line-2_a"},
      {"Bench 7", "Bench_7"},
      {"lab/+/#", "lab____"},
      {"host.example.org", "host_example_org"},
      {"Z\xc3\xbcrich", "Z_rich"},           // one character of two bytes
      {"\xe2\x82\xac" "5", "_5"},            // of three
      {"", "gris"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(StationName(name), expected) << name;
  PublishSettings settings;
  std::string error;
  EXPECT_FALSE(ParseStation("", &settings, &error));
  EXPECT_TRUE(error.starts_with("--station: ")) << error;
}

TEST(ParseDiscoveryPrefixTest, TopicLevelsOnly) {
  PublishSettings settings;
  std::string error;
  ASSERT_TRUE(ParseDiscoveryPrefix("ha/discovery", &settings, &error)) << error;
  EXPECT_EQ(settings.discovery_prefix, "ha/discovery");
  for (const char* prefix : {"", "ha/", "ha/#", "+", "$ha"}) {
    EXPECT_FALSE(ParseDiscoveryPrefix(prefix, &settings, &error)) << prefix;
    EXPECT_TRUE(error.starts_with("--ha-discovery: ")) << error;
  }
}

TEST(BrokerUrlTest, NamesTheBrokerWithoutItsUserOrPassword) {
  MqttEndpoint endpoint;
  endpoint.tls = true;
  endpoint.host = "broker";
  endpoint.port = 8883;
  endpoint.user = "gris";
  endpoint.password = "hunter2";
  EXPECT_EQ(BrokerUrl(endpoint), "mqtts://broker:8883");
  endpoint.tls = false;
  endpoint.host = "::1";
  endpoint.port = 1884;
  EXPECT_EQ(BrokerUrl(endpoint), "mqtt://[::1]:1884");
}

class PasswordFileTest : public ::testing::Test {
 protected:
  PasswordFileTest() {
    char name[] = "/tmp/gris-password-XXXXXX";
    folder = mkdtemp(name);
  }
  ~PasswordFileTest() override { std::filesystem::remove_all(folder); }

  std::string Write(const std::string& content) {
    const std::string path = folder + "/password";
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  std::string folder;
};

TEST_F(PasswordFileTest, TheFirstLineWithoutItsLineEnd) {
  const std::pair<std::string, std::string> cases[] = {
      {"s3cr3t\nsecond line\n", "s3cr3t"},
      {"s3cr3t\r\n", "s3cr3t"},
      {"no line end", "no line end"},
      {" spaces kept \n", " spaces kept "},
  };
  for (const auto& [content, expected] : cases) {
    std::string password, error;
    ASSERT_TRUE(ReadPasswordFile(Write(content), &password, &error)) << error;
    EXPECT_EQ(password, expected);
  }
}

TEST_F(PasswordFileTest, AFileWithoutAPasswordOrThatCannotBeReadIsNamed) {
  std::string password, error;
  const std::string empty = Write("\nhunter2\n");
  EXPECT_FALSE(ReadPasswordFile(empty, &password, &error));
  EXPECT_EQ(error, "--publish-password-file: the first line of " + empty +
                       " is empty: it holds the password");
  EXPECT_FALSE(ReadPasswordFile(folder + "/missing", &password, &error));
  EXPECT_EQ(error, "--publish-password-file: cannot read " + folder +
                       "/missing: No such file or directory");
  EXPECT_TRUE(password.empty());
}

}  // namespace
}  // namespace gris
