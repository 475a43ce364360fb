/*
 * Checks the URLs announced for the live view. A single served address gives one URL; serving
 * every interface gives the machine's name first, then the addresses other machines can reach.
 * Where those are lacking, link-local addresses and at last loopback take their place.
 */
#include "serve/live_view_urls.h"

#include <gtest/gtest.h>

namespace gris {
namespace {

using Urls = std::vector<std::string>;

// A machine with an address of each kind, as the system lists them (a fake).
const MachineNames kMachine{
    "bench",
    "",
    {"127.0.0.1", "::1", "2001:db8::7", "fe80::fc:ff:fe00:1%eth0", "192.0.2.7", "10.1.2.3",
     "192.0.2.7"}};

// The served names are left empty: the name in a URL comes from the MachineNames.
Urls UrlsOf(const char* host, const MachineNames& machine = kMachine) {
  return LiveViewUrls(ServedHost{{host, 8081}, {}}, machine);
}

TEST(LiveViewUrls, OneAddressIsItsOwnUrl) {
  EXPECT_EQ(UrlsOf("127.0.0.1"), Urls{"http://127.0.0.1:8081/"});
  EXPECT_EQ(UrlsOf("::1"), Urls{"http://[::1]:8081/"});
  EXPECT_EQ(UrlsOf("192.0.2.7"), Urls{"http://192.0.2.7:8081/"});
}

TEST(LiveViewUrls, EveryInterfaceGivesTheNameThenTheAddressesOthersReach) {
  EXPECT_EQ(UrlsOf("0.0.0.0"),
            (Urls{"http://bench:8081/", "http://192.0.2.7:8081/", "http://10.1.2.3:8081/"}))
      << "IPv4 only, each once, loopback left out";
  EXPECT_EQ(UrlsOf("::"), (Urls{"http://bench:8081/", "http://192.0.2.7:8081/",
                                "http://10.1.2.3:8081/", "http://[2001:db8::7]:8081/"}))
      << "IPv4 first, link-local left out";
  MachineNames full = kMachine;
  // Once there is a full name, it replaces the short one, in lower case.
  full.full_name = "Bench.Lab.Example";
  EXPECT_EQ(UrlsOf("0.0.0.0", full).front(), "http://bench.lab.example:8081/");
}

TEST(LiveViewUrls, WhatIsLeftWhenTheMachineHasLittle) {
  // The percent sign before a zone is written %25, since a bare one starts an escape in a URL.
  const MachineNames link_local_only{"bench", "", {"::1", "fe80::1%eth0", "fe80::2%eth1"}};
  EXPECT_EQ(UrlsOf("::", link_local_only),
            (Urls{"http://bench:8081/", "http://[fe80::1%25eth0]:8081/",
                  "http://[fe80::2%25eth1]:8081/"}))
      << "link-local with its zone when nothing else";
  const MachineNames nothing{"", "", {"127.0.0.1", "::1"}};
  EXPECT_EQ(UrlsOf("0.0.0.0", nothing), Urls{"http://127.0.0.1:8081/"});
  EXPECT_EQ(UrlsOf("::", nothing), Urls{"http://[::1]:8081/"});
  const MachineNames odd_names{"localhost", "", {"192.0.2.7"}};
  EXPECT_EQ(UrlsOf("0.0.0.0", odd_names), Urls{"http://192.0.2.7:8081/"})
      << "a name no other machine reaches it by is not said";
}

}  // namespace
}  // namespace gris
