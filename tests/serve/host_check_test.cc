#include "serve/host_check.h"

#include <gtest/gtest.h>

namespace gris {
namespace {

const ServeAddress kLoopback{"127.0.0.1", 8080};
const ServeAddress kLan{"192.168.1.20", 8080};
const ServeAddress kEverywhere{"0.0.0.0", 8080};
const ServeAddress kLoopback6{"::1", 8080};

TEST(HostAllowed, TheServedAddressAndLocalhostOnLoopback) {
  for (const char* host : {"127.0.0.1:8080", "localhost:8080", "LOCALHOST:8080",
                           "LocalHost:8080"}) {
    EXPECT_TRUE(HostAllowed(host, kLoopback)) << host;
  }
  EXPECT_TRUE(HostAllowed("[::1]:8080", kLoopback6));
  EXPECT_TRUE(HostAllowed("localhost:8080", kLoopback6));
  EXPECT_TRUE(HostAllowed("192.168.1.20:8080", kLan));
}

TEST(HostAllowed, OtherNamesPortsAndFormsAreRefused) {
  const struct {
    const char* host;
    const ServeAddress& served;
  } cases[] = {
      {"evil.example:8080", kLoopback},  // a name pointed at 127.0.0.1: DNS rebinding
      {"127.0.0.1", kLoopback},          // port 80 implied
      {"127.0.0.1:8081", kLoopback},
      {"127.0.0.1:08080", kLoopback},
      {"127.0.0.2:8080", kLoopback},
      {"localhost:8080", kLan},  // localhost is not the LAN address
      {"localhost.:8080", kLoopback},
      {"", kLoopback},
      {":8080", kLoopback},
      {"127.0.0.1:8080:8080", kLoopback},
      {"[127.0.0.1]:8080", kLoopback},
      {"::1:8080", kLoopback6},
      {"[::1:8080", kLoopback6},
      {"[::1]x8080", kLoopback6},
      {"evil.example:8080", kEverywhere},  // every interface: addresses only, never names
      {"localhost:8080", kEverywhere},
      {"10.0.0.1:8081", kEverywhere},
      {"127.1:8080", kEverywhere},  // the short forms some readers take
      {"2130706433:8080", kEverywhere},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(HostAllowed(c.host, c.served)) << "'" << c.host << "' for " << c.served.host;
  }
}

TEST(HostAllowed, EveryInterfaceTakesAnyAddressOfThePort) {
  EXPECT_TRUE(HostAllowed("10.0.0.1:8080", kEverywhere));
  EXPECT_TRUE(HostAllowed("127.0.0.1:8080", kEverywhere));
  EXPECT_TRUE(HostAllowed("[fe80::1]:8080", kEverywhere));
}

TEST(HostAllowed, PortEightyMayBeLeftOut) {
  const ServeAddress served{"127.0.0.1", 80};
  EXPECT_TRUE(HostAllowed("127.0.0.1", served));
  EXPECT_TRUE(HostAllowed("localhost", served));
  EXPECT_TRUE(HostAllowed("127.0.0.1:80", served));
}

}  // namespace
}  // namespace gris
