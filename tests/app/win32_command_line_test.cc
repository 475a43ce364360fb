#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/open_failure.h"

namespace gris {
namespace {

// Parses `words` after the program name; gives the status, and what the parser
// wrote on its two outputs.
int Parse(std::vector<std::string> words, std::string* out, std::string* errors) {
  std::vector<const char*> argv = {"gris"};
  for (const std::string& word : words) argv.push_back(word.c_str());
  CommandLine command_line;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const int status = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &command_line);
  *errors = testing::internal::GetCapturedStderr();
  *out = testing::internal::GetCapturedStdout();
  return status;
}

// Windows names its COM ports itself: a folder of port links has no meaning there,
// and the help speaks of COM ports and Windows paths only.
TEST(Win32CommandLineTest, APortsFolderIsRefusedWithTheReason) {
  std::string out, errors;
  EXPECT_EQ(Parse({"--ports", "C:\\ports"}, &out, &errors), 2);
  EXPECT_NE(errors.find("--ports: folders of port links exist on Linux only"), std::string::npos)
      << errors;
}

// Debian has no MQTT client library for Windows: publishing, and every option that
// goes with it, is refused with that reason in one line.
TEST(Win32CommandLineTest, PublishingIsRefusedWithTheReason) {
  const std::vector<std::vector<std::string>> lines = {
      {"--publish", "mqtt://broker"}, {"--publish=mqtt://broker"}, {"--station", "a"},
      {"--ha-discovery"}, {"--publish-queue", "5"}, {"--port", "COM3", "--publish-pictures"}};
  for (const std::vector<std::string>& words : lines) {
    std::string out, errors;
    EXPECT_EQ(Parse(words, &out, &errors), 2) << words[0];
    EXPECT_EQ(errors,
              "gris: --publish is not available in the Windows build: Debian has no MQTT client "
              "library for it\n");
  }
  std::string out, errors;
  ASSERT_EQ(Parse({"--help"}, &out, &errors), 0);
  EXPECT_EQ(out.find("--publish"), std::string::npos) << out;
}

TEST(Win32CommandLineTest, TheHelpNamesNoLinuxPathOrPortsFolder) {
  std::string out, errors;
  ASSERT_EQ(Parse({"--help"}, &out, &errors), 0);
  for (const char* linux_only : {"/dev/", "--ports", "~/", "dialout"}) {
    EXPECT_EQ(out.find(linux_only), std::string::npos) << linux_only << " in:\n" << out;
  }
  EXPECT_NE(out.find("Device Manager"), std::string::npos) << out;
  EXPECT_NE(out.find("gris --port COM3"), std::string::npos) << out;
}

TEST(Win32CommandLineTest, APortRefusedOrHeldIsExplainedInWindowsTerms) {
  EXPECT_EQ(OpenFailureReason(EBUSY, 9600, true),
            "busy: another program holds it (a terminal program, or another gris)");
  EXPECT_EQ(OpenFailureReason(EACCES, 9600, true),
            "permission denied: Windows refused access to the port");
}

}  // namespace
}  // namespace gris
