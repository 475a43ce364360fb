#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"

namespace gris {
namespace {

// On Linux the ports of the menu include a folder of COM<n> links, which --ports
// names in place of the one beside the program.
TEST(PosixCommandLineTest, APortsFolderIsRead) {
  const std::vector<const char*> argv = {"gris", "--ports", "/srv/ports", "--port", "COM40"};
  CommandLine line;
  ASSERT_EQ(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &line), -1);
  EXPECT_EQ(line.ports_dir, "/srv/ports");
}

}  // namespace
}  // namespace gris
