/*
 * Checks how a listening address is parsed from text, how loopback and every-interface hosts are
 * recognised, and how host and port are joined again. Parsing gives an empty optional for refused
 * text, so the accepted cases assert a value before reading it.
 */
#include "serve/serve_address.h"

#include <gtest/gtest.h>

#include <string>

namespace gris {
namespace {

TEST(ParseServeAddress, APortAloneListensOnLoopback) {
  const struct {
    const char* text;
    const char* host;
    int port;
  } cases[] = {
      {"8080", "127.0.0.1", 8080},
      {"0", "127.0.0.1", 0},
      {"65535", "127.0.0.1", 65535},
      {"localhost:80", "127.0.0.1", 80},
      {"0.0.0.0:8080", "0.0.0.0", 8080},
      {"192.168.1.20:9000", "192.168.1.20", 9000},
      {"[::1]:8080", "::1", 8080},
      {"[::]:1", "::", 1},
      // A port takes leading zeros, up to five digits in all.
      {"08080", "127.0.0.1", 8080},
      {"00000", "127.0.0.1", 0},
      {"255.255.255.255:00080", "255.255.255.255", 80},
  };
  for (const auto& c : cases) {
    const std::optional<ServeAddress> address = ParseServeAddress(c.text);
    ASSERT_TRUE(address) << c.text;
    EXPECT_EQ(address->host, c.host) << c.text;
    EXPECT_EQ(address->port, c.port) << c.text;
  }
}

// Near misses of the accepted forms: 65536 is one past the highest port, "008080" has six digits,
// names other than localhost are not looked up, and IPv6 needs its brackets while IPv4 may not
// have them.
TEST(ParseServeAddress, AnythingElseIsRefused) {
  for (const char* text :
       {"", "abc", "-1", "+80", "65536", "123456", "80x", " 80", "8080 ", ":8080", "127.0.0.1:",
        "127.0.0.1", "host.example:80", "127.1:80", "256.0.0.1:80", "::1:8080", "[::1]",
        "[::1]8080", "[127.0.0.1]:80", "[fe80::1%eth0]:80", "0x50", "1e3", "0x7f.0.0.1:80",
        "127.000.0.1:80", "01.2.3.4:80", "1.2.3.4.5:80", "1.2.3:80", "1..2.3:80", "008080",
        "1.2.3.4:000080", "1.2.3.+4:80", "1.2.3.-0:80", "1.2.3.4 :80"}) {
    EXPECT_FALSE(ParseServeAddress(text)) << "'" << text << "'";
  }
}

TEST(ServeAddress, LoopbackEveryInterfaceAndAuthority) {
  EXPECT_TRUE(IsLoopback("127.0.0.1"));
  // The whole 127 range counts as loopback, not just 127.0.0.1.
  EXPECT_TRUE(IsLoopback("127.3.2.1"));
  EXPECT_TRUE(IsLoopback("::1"));
  EXPECT_FALSE(IsLoopback("0.0.0.0"));
  EXPECT_FALSE(IsLoopback("10.0.0.1"));
  EXPECT_TRUE(IsEveryInterface("0.0.0.0"));
  EXPECT_TRUE(IsEveryInterface("::"));
  EXPECT_FALSE(IsEveryInterface("127.0.0.1"));
  EXPECT_EQ(Authority("127.0.0.1", 8080), "127.0.0.1:8080");
  // The brackets come back for IPv6, so that the port's colon can be told from those of the
  // address.
  EXPECT_EQ(Authority("::1", 80), "[::1]:80");
}

}  // namespace
}  // namespace gris
