// Where gris-device --link may make a ports folder: the rule by itself.
#include "ports_folder_rule.h"

#include <gtest/gtest.h>

#include <string>

namespace gris::device {
namespace {

TEST(PortsFolderRule, NoneAmongTheSystemsProgramsNorWhereTheUserMayNotWrite) {
  struct Case {
    std::string folder;
    bool writable;
    bool refused;
  };
  const Case cases[] = {
      {"/usr/bin", true, true},  // root may write there, and is refused all the same
      {"/usr/bin/", true, true},
      {"/bin", true, true},
      {"/sbin", true, true},
      {"/usr/sbin", true, true},
      {"/usr/local/bin", true, true},
      {"/usr/games", true, true},
      {"/usr/lib/gris", true, true},
      {"/usr/libexec", true, true},
      {"/opt", true, true},
      {"/opt/gris/bin", true, true},
      {"/etc/gris", true, true},
      {"/home/ana/gris/build", true, false},
      {"/root/.config/gris", true, false},
      {"/tmp/x", true, false},
      {"/usr/local/src/gris/build", true, false},  // a build of one's own
      {"/usr/binaries", true, false},               // a name that only starts alike
      {"/optional/build", true, false},
      {"/srv/shared/build", false, true},  // a folder of someone else's
  };
  for (const Case& c : cases) {
    const std::string refusal = PortsFolderRefusal(c.folder, c.writable);
    EXPECT_EQ(!refusal.empty(), c.refused) << c.folder << ": " << refusal;
    if (refusal.empty()) continue;
    EXPECT_NE(refusal.find("--link DIR/gris"), std::string::npos) << refusal;
    std::string shown = c.folder;
    if (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    EXPECT_NE(refusal.find(" in " + shown + ","), refusal.find(" in " + shown + ":"))
        << "names the folder: " << refusal;
  }
}

}  // namespace
}  // namespace gris::device
