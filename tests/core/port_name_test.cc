/*
 * Checks both directions between a port number and its COM name: three numbers written out, two
 * names read back, and eight near misses that must all give 0.
 */
#include "core/port_name.h"

#include <gtest/gtest.h>

namespace gris {
namespace {

TEST(PortNameTest, WritesTheNumberWithoutFill) {
  EXPECT_EQ(PortName(3), "COM3");
  EXPECT_EQ(PortName(12), "COM12");
  EXPECT_EQ(PortName(255), "COM255");
}

TEST(PortNumberOfNameTest, TakesOnlyTheExactForm) {
  struct Case {
    const char* name;
    int number;
  };
  // Since 0 means no port, COM0 reads the same as a refusal.
  for (const Case& c : {Case{"COM1", 1}, Case{"COM255", 255}, Case{"COM0", 0}, Case{"COM256", 0},
                        Case{"COM03", 0}, Case{"com3", 0}, Case{"COM3.bak", 0}, Case{"COM", 0},
                        Case{"COM+3", 0}, Case{"XCOM3", 0}}) {
    EXPECT_EQ(PortNumberOfName(c.name), c.number) << c.name;
  }
}

}  // namespace
}  // namespace gris
