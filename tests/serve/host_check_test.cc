/*
 * Checks which host texts of an HTTP request a server answers to. ServedNames turns the served
 * address, the machine's names and the extra names into a list in lower case; HostAllowed then
 * holds a request's host and port against that list and the address, and AcceptedHostsText writes
 * the same set out for a reader. IsHostName gives the form a name must have. The address served
 * decides most outcomes: loopback, one network address and every interface each accept a different
 * set.
 */
#include "serve/host_check.h"

#include <gtest/gtest.h>

namespace gris {
namespace {

// A machine called "bench" in the domain lab.example, as a fake of what the system
// says; its addresses play no part in the check.
const MachineNames kMachine{"Bench", "bench.LAB.example", {"192.0.2.7", "127.0.0.1"}};
const std::vector<std::string> kNoExtra;

// Builds the names from the very address it stores, so the two halves of a ServedHost agree.
ServedHost Served(const char* host, uint16_t port = 8080,
                  const std::vector<std::string>& extra = kNoExtra) {
  const ServeAddress address{host, port};
  return {address, ServedNames(address, kMachine, extra)};
}

TEST(IsHostName, LettersDigitsHyphensAndSingleDots) {
  for (const char* name : {"localhost", "proxy.example", "My-Host", "a", "10.0.0.5", "x1.y2",
                           "a-b.c-d"}) {
    EXPECT_TRUE(IsHostName(name)) << name;
  }
  // 63 characters is the DNS limit for one label. The refused list below holds the same label with
  // one more letter, 64 in all.
  const std::string label63(63, 'a');
  EXPECT_TRUE(IsHostName(label63 + ".example"));
  for (const std::string& name : std::vector<std::string>{"", ".", "a..b", ".a", "a.", "-a", "a-", "a-.b", "a.-b",
                                 "my_host", "a b", "host:80", "[::1]", "caf\xc3\xa9", "a/b",
                                 label63 + "a.example"}) {
    EXPECT_FALSE(IsHostName(name)) << name;
  }
  // The loop ends at exactly 250 characters, 50 times five. Adding four gives 254 and is refused;
  // adding three gives 253, the longest name accepted.
  std::string long_name;
  while (long_name.size() < 250) long_name += "abcd.";
  EXPECT_FALSE(IsHostName(long_name + "abcd")) << "254 characters";
  EXPECT_TRUE(IsHostName(long_name.substr(0, 250) + "abc")) << "253 characters";
}

TEST(ServedNames, TheMachinesNamesWhereOthersReachIt) {
  // Loopback answers to localhost but not to the machine's names, a network address does the
  // reverse, and every interface takes both. Extra names come last, in lower case and without
  // repeats: BENCH adds nothing to bench.
  const struct {
    const char* host;
    std::vector<std::string> extra;
    std::vector<std::string> names;
  } cases[] = {
      {"127.0.0.1", {}, {"localhost"}},
      {"::1", {}, {"localhost"}},
      {"127.0.0.1", {"Proxy.Example", "localhost"}, {"localhost", "proxy.example"}},
      {"0.0.0.0", {}, {"bench", "bench.lab.example", "localhost"}},
      {"::", {"proxy.example"}, {"bench", "bench.lab.example", "localhost", "proxy.example"}},
      {"192.0.2.7", {"BENCH"}, {"bench", "bench.lab.example"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ServedNames({c.host, 8080}, kMachine, c.extra), c.names) << c.host;
  }
  // Empty names are skipped, not listed as empty entries that an empty host could match.
  const MachineNames nameless{"", "", {}};
  EXPECT_EQ(ServedNames({"0.0.0.0", 8080}, nameless, kNoExtra),
            std::vector<std::string>{"localhost"});
  // The underscore fails IsHostName, so the name is left out and localhost remains.
  const MachineNames odd{"my_host", "", {}};  // not a name a browser sends
  EXPECT_EQ(ServedNames({"0.0.0.0", 8080}, odd, kNoExtra), std::vector<std::string>{"localhost"});
}

TEST(HostAllowed, WhatEachServedHostAnswersTo) {
  const ServedHost loopback = Served("127.0.0.1");
  const ServedHost loopback6 = Served("::1");
  const ServedHost lan = Served("192.0.2.7");
  const ServedHost everywhere = Served("0.0.0.0");
  const ServedHost proxied = Served("127.0.0.1", 8080, {"proxy.example"});
  const ServedHost everywhere_proxied = Served("::", 8080, {"proxy.example"});
  const struct {
    const char* host;
    // A reference, not a copy: the rows point at the objects built above, which must outlive the
    // table.
    const ServedHost& served;
    bool allowed;
  } cases[] = {
      {"127.0.0.1:8080", loopback, true},
      {"localhost:8080", loopback, true},
      {"LocalHost:8080", loopback, true},
      {"[::1]:8080", loopback6, true},
      {"localhost:8080", loopback6, true},
      {"192.0.2.7:8080", lan, true},
      {"bench:8080", lan, true},
      {"Bench.Lab.Example:8080", lan, true},
      {"bench:8080", everywhere, true},
      {"bench.lab.example:8080", everywhere, true},
      {"localhost:8080", everywhere, true},
      {"10.0.0.1:8080", everywhere, true},  // every interface: any address of the port
      {"127.0.0.1:8080", everywhere, true},
      {"[fe80::1]:8080", everywhere, true},
      {"proxy.example:8080", proxied, true},
      {"PROXY.example:8080", everywhere_proxied, true},
      {"[2001:db8::7]:8080", everywhere_proxied, true},
      // A name pointed at the machine by someone else: DNS rebinding.
      {"evil.example:8080", loopback, false},
      {"evil.example:8080", everywhere, false},
      {"evil.example:8080", everywhere_proxied, false},
      {"bench:8080", loopback, false},  // on loopback, as before: localhost only
      {"proxy.example:8080", everywhere, false},
      {"localhost:8080", lan, false},  // localhost is not the LAN address
      {"bench.lab:8080", everywhere, false},
      {"bench.lab.example.:8080", everywhere, false},
      {"localhost.:8080", loopback, false},
      {"[bench]:8080", everywhere, false},
      {"[localhost]:8080", loopback, false},
      // The port is the served one, written as it is; 80 only may be left out.
      {"127.0.0.1", loopback, false},
      {"localhost", loopback, false},
      {"bench", everywhere, false},
      {"127.0.0.1:8081", loopback, false},
      {"bench:8081", everywhere, false},
      {"proxy.example:443", proxied, false},
      {"127.0.0.1:08080", loopback, false},
      {"10.0.0.1:8081", everywhere, false},
      // Malformed, and the short numeric forms some readers take.
      {"127.0.0.2:8080", loopback, false},
      {"", loopback, false},
      {":8080", loopback, false},
      {":8080", everywhere, false},
      {"127.0.0.1:8080:8080", loopback, false},
      {"[127.0.0.1]:8080", loopback, false},
      {"::1:8080", loopback6, false},
      {"[::1:8080", loopback6, false},
      {"[::1]x8080", loopback6, false},
      {"127.1:8080", everywhere, false},
      {"2130706433:8080", everywhere, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HostAllowed(c.host, c.served), c.allowed)
        << "'" << c.host << "' for " << c.served.address.host;
  }
}

TEST(HostAllowed, PortEightyMayBeLeftOut) {
  // 80 is the default port of HTTP, and clients leave it out of the host they send. With port 8080
  // the same bare hosts are refused in the table above.
  const ServedHost loopback = Served("127.0.0.1", 80);
  const ServedHost everywhere = Served("0.0.0.0", 80, {"proxy.example"});
  for (const char* host : {"127.0.0.1", "localhost", "127.0.0.1:80"}) {
    EXPECT_TRUE(HostAllowed(host, loopback)) << host;
  }
  // The colons inside [::1] belong to the address and must not be read as the start of a port.
  for (const char* host : {"bench", "proxy.example", "192.0.2.7", "[::1]"}) {
    EXPECT_TRUE(HostAllowed(host, everywhere)) << host;
  }
}

TEST(AcceptedHostsText, NamesWhatIsAcceptedInOrder) {
  EXPECT_EQ(AcceptedHostsText(Served("127.0.0.1")), "127.0.0.1:8080, localhost:8080");
  // An IPv6 address is bracketed so that its own colons stay apart from the port's. The address
  // comes first, then the names in the order ServedNames gave them.
  EXPECT_EQ(AcceptedHostsText(Served("::1", 8080, {"proxy.example"})),
            "[::1]:8080, localhost:8080, proxy.example:8080");
  EXPECT_EQ(AcceptedHostsText(Served("192.0.2.7")),
            "192.0.2.7:8080, bench:8080, bench.lab.example:8080");
  EXPECT_EQ(AcceptedHostsText(Served("0.0.0.0", 8081)),
            "bench:8081, bench.lab.example:8081, localhost:8081 and any address of this "
            "machine on port 8081");
  // Built by hand, because ServedNames would add localhost. With no names the text must not start
  // with a stray "and".
  const ServedHost bare{{"0.0.0.0", 8081}, {}};
  EXPECT_EQ(AcceptedHostsText(bare), "any address of this machine on port 8081");
}

}  // namespace
}  // namespace gris
