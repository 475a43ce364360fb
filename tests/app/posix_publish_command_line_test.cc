/*
 * Runs ParseCommandLine on the publishing options and checks the settings it gives, its messages
 * for wrong use and its help. The status is -1 when the program is to go on, 0 after the help and
 * 2 for wrong use. The broker's password comes from a file or from GRIS_MQTT_PASSWORD, the file
 * winning over the environment, and an error message must not show it. The fixture gives each test
 * a folder of its own with a password file in it.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace gris {
namespace {

// Parses `words` after the program name with GRIS_MQTT_PASSWORD set to `password`
// (unset when null); gives the status and standard error.
int Parse(std::vector<std::string> words, CommandLine* line, std::string* errors,
          const char* password = nullptr) {
  if (password != nullptr) {
    setenv("GRIS_MQTT_PASSWORD", password, 1);
  } else {
    // Cleared rather than left alone, so that a password set where the tests are run cannot change
    // the result.
    unsetenv("GRIS_MQTT_PASSWORD");
  }
  std::vector<const char*> argv = {"gris"};
  // The pointers borrow from `words`, a copy that lives until this function returns.
  for (const std::string& word : words) argv.push_back(word.c_str());
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const int status = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), line);
  *errors = testing::internal::GetCapturedStderr();
  // The text is dropped, but the capture still has to be ended: gtest allows only one capture of a
  // stream at a time.
  testing::internal::GetCapturedStdout();
  unsetenv("GRIS_MQTT_PASSWORD");
  return status;
}

class PublishCommandLineTest : public ::testing::Test {
 protected:
  PublishCommandLineTest() {
    // A writable array and not a literal, because mkdtemp replaces the six X in place.
    char name[] = "/tmp/gris-publish-options-XXXXXX";
    folder = mkdtemp(name);
    password_file = folder + "/password";
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // test reads it. The line end is not part of the password, which is expected as
    // "from-the-file".
    std::ofstream(password_file) << "from-the-file\n";
  }
  ~PublishCommandLineTest() override { std::filesystem::remove_all(folder); }

  std::string folder, password_file;
};

TEST_F(PublishCommandLineTest, EveryOptionIsRead) {
  CommandLine line;
  std::string errors;
  ASSERT_EQ(Parse({"--port", "COM40", "--publish", "mqtts://gris@broker.lab:8884/lab/a",
                   "--station", "Line 2", "--publish-ca", "ca.pem", "--publish-cert", "c.pem",
                   "--publish-key", "k.pem", "--publish-queue", "5", "--publish-pictures",
                   "--ha-discovery", "--no-window"},
                  &line, &errors, "from-the-environment"),
            -1)
      << errors;
  ASSERT_TRUE(line.publish.has_value());
  const PublishSettings& publish = *line.publish;
  EXPECT_TRUE(publish.endpoint.tls);
  EXPECT_EQ(publish.endpoint.host, "broker.lab");
  EXPECT_EQ(publish.endpoint.port, 8884);
  EXPECT_EQ(publish.endpoint.user, "gris");
  EXPECT_EQ(publish.endpoint.password, "from-the-environment");
  EXPECT_EQ(publish.endpoint.ca_file, "ca.pem");
  EXPECT_EQ(publish.endpoint.cert_file, "c.pem");
  EXPECT_EQ(publish.endpoint.key_file, "k.pem");
  // The path of the URL without its leading slash.
  EXPECT_EQ(publish.prefix, "lab/a");
  EXPECT_EQ(publish.station, "Line_2");
  EXPECT_EQ(publish.queue, 5u);
  EXPECT_TRUE(publish.pictures);
  EXPECT_EQ(publish.discovery_prefix, "homeassistant") << "the option without its value";
  EXPECT_TRUE(line.no_window) << "the option after --ha-discovery is no prefix";
}

TEST_F(PublishCommandLineTest, TheDefaultsAndAPasswordFileBeforeTheEnvironment) {
  CommandLine line;
  std::string errors;
  // Both passwords are given, so the value read shows which one wins.
  ASSERT_EQ(Parse({"--publish", "mqtt://gris@broker", "--publish-password-file", password_file,
                   "--ha-discovery", "ha/test"},
                  &line, &errors, "from-the-environment"),
            -1)
      << errors;
  ASSERT_TRUE(line.publish.has_value());
  EXPECT_EQ(line.publish->endpoint.password, "from-the-file");
  EXPECT_EQ(line.publish->endpoint.port, 1883);
  EXPECT_EQ(line.publish->prefix, "gris");
  EXPECT_EQ(line.publish->station, "") << "the machine's name, known when the run starts";
  EXPECT_EQ(line.publish->queue, 1000u);
  EXPECT_FALSE(line.publish->pictures);
  EXPECT_EQ(line.publish->discovery_prefix, "ha/test");

  CommandLine without;
  // A password in the environment without --publish is no error and does not turn publishing on.
  ASSERT_EQ(Parse({"--no-window"}, &without, &errors, "unused"), -1);
  EXPECT_FALSE(without.publish.has_value());
}

TEST_F(PublishCommandLineTest, UsageErrorsGiveStatus2AndNameTheOptionAndValue) {
  // The words typed, a text the message has to contain, and the environment's password, which is
  // unset where a row gives none.
  struct Case {
    std::vector<std::string> words;
    std::string named;
    const char* password = nullptr;
  };
  // Never created, so reading it fails.
  const std::string missing = folder + "/missing";
  const Case cases[] = {
      {{"--publish"}, "--publish"},
      {{"--publish", "http://broker"}, "--publish: expected mqtt://[USER@]HOST[:PORT][/PREFIX]"},
      {{"--publish", "mqtt://broker:0"}, "got 'mqtt://broker:0'"},
      {{"--publish", "mqtt://"}, "got 'mqtt://'"},
      {{"--publish", "mqtt://broker/a//b"}, "--publish: expected PREFIX"},
      {{"--publish", "mqtt://broker/a/#"}, "got 'mqtt://broker/a/#'"},
      {{"--publish", "mqtt://gris:pw@broker"}, "GRIS_MQTT_PASSWORD"},
      {{"--station", "a"}, "--publish"},
      {{"--publish-queue", "5"}, "--publish"},
      {{"--publish-pictures"}, "--publish"},
      {{"--publish-password-file", "pw"}, "--publish"},
      {{"--ha-discovery"}, "--publish"},
      {{"--publish-ca", "ca.pem"}, "--publish"},
      {{"--publish", "mqtt://b", "--station", ""}, "--station"},
      {{"--publish", "mqtt://b", "--publish-queue", "0"}, "--publish-queue"},
      {{"--publish", "mqtt://b", "--publish-queue", "1000001"}, "--publish-queue"},
      {{"--publish", "mqtt://b", "--publish-queue", "x"}, "--publish-queue"},
      {{"--publish", "mqtt://b", "--publish-ca", "ca.pem"},
       "--publish-ca: TLS files need an mqtts:// URL"},
      {{"--publish", "mqtt://b", "--publish-cert", "c.pem", "--publish-key", "k.pem"},
       "--publish-cert: TLS files need an mqtts:// URL"},
      {{"--publish", "mqtts://b", "--publish-cert", "c.pem"},
       "--publish-cert: the certificate needs its key, --publish-key"},
      {{"--publish", "mqtts://b", "--publish-key", "k.pem"},
       "--publish-key: the key needs its certificate, --publish-cert"},
      {{"--publish", "mqtt://u@b", "--publish-password-file", missing},
       "--publish-password-file: cannot read " + missing},
      {{"--publish", "mqtt://b", "--publish-password-file", password_file},
       "--publish-password-file: a password needs a user name"},
      {{"--publish", "mqtt://b"}, "GRIS_MQTT_PASSWORD: a password needs a user name", "pw"},
      {{"--publish", "mqtt://b", "--ha-discovery", "ha/+"}, "--ha-discovery"},
      {{"--publish", "mqtt://b", "show", "runs/a"}, "--publish: not for 'gris show'"},
  };
  for (const Case& c : cases) {
    // New for each row, so that nothing set by an earlier row is left over.
    CommandLine line;
    std::string errors;
    EXPECT_EQ(Parse(c.words, &line, &errors, c.password), 2) << c.words.back();
    // rfind from position 0 can match only at the very start, so the message has to begin with
    // "gris: ".
    EXPECT_EQ(errors.rfind("gris: ", 0), 0u) << errors;
    EXPECT_NE(errors.find(c.named), std::string::npos) << errors;
    EXPECT_NE(errors.find("--help"), std::string::npos) << errors;
    for (const char* secret : {"from-the-file", ":pw@"}) {
      EXPECT_EQ(errors.find(secret), std::string::npos) << errors;
    }
  }
}

TEST_F(PublishCommandLineTest, TheHelpListsThePublishingOptions) {
  CommandLine line;
  std::string errors;
  std::vector<const char*> argv = {"gris", "--help"};
  testing::internal::CaptureStdout();
  // Parse is not used here, as it drops standard output, where the help is written.
  ASSERT_EQ(ParseCommandLine(2, argv.data(), &line), 0);
  const std::string help = testing::internal::GetCapturedStdout();
  // Most options are sought together with the placeholder of their value, so rewording a
  // placeholder in the help breaks this test too.
  for (const char* option : {"--publish URL", "--station NAME", "--publish-password-file FILE",
                             "--publish-ca FILE", "--publish-cert FILE", "--publish-key FILE",
                             "--publish-queue N", "--publish-pictures", "--ha-discovery",
                             "GRIS_MQTT_PASSWORD"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option << " in:\n" << help;
  }
}

}  // namespace
}  // namespace gris
