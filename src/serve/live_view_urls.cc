#include "serve/live_view_urls.h"

#include <algorithm>
#include <cctype>
#include <boost/asio/ip/address.hpp>

namespace gris {
namespace {

namespace ip = boost::asio::ip;

std::string Url(const std::string& authority) { return "http://" + authority + "/"; }

// One of the machine's addresses: its text as listed, zone included, and what it is.
struct ListedAddress {
  std::string text;
  ip::address address;
};

// The machine's addresses another machine may reach on `served`: IPv4 ones first,
// then IPv6, each once; link-local IPv6 ones only when there is no other.
std::vector<ListedAddress> ReachableAddresses(const ip::address& served,
                                              const std::vector<std::string>& addresses) {
  std::vector<ListedAddress> reachable;
  std::vector<ListedAddress> link_local;
  for (const std::string& text : addresses) {
    boost::system::error_code error;
    const ip::address address = ip::make_address(text.substr(0, text.find('%')), error);
    if (error || address.is_loopback() || address.is_unspecified()) continue;
    if (address.is_v6() && served.is_v4()) continue;
    auto& list = address.is_v6() && address.to_v6().is_link_local() ? link_local : reachable;
    if (std::none_of(list.begin(), list.end(),
                     [&text](const ListedAddress& listed) { return listed.text == text; })) {
      list.push_back({text, address});
    }
  }
  if (reachable.empty()) reachable = std::move(link_local);
  std::stable_partition(reachable.begin(), reachable.end(),
                        [](const ListedAddress& listed) { return listed.address.is_v4(); });
  return reachable;
}

// `address` as a URL's host with `port`: an IPv6 zone's "%" written "%25".
std::string UrlAuthority(std::string address, uint16_t port) {
  if (const size_t percent = address.find('%'); percent != std::string::npos) {
    address.insert(percent + 1, "25");
  }
  return Authority(address, port);
}

}  // namespace

std::vector<std::string> LiveViewUrls(const ServedHost& served, const MachineNames& machine) {
  const ServeAddress& address = served.address;
  if (!IsEveryInterface(address.host)) return {Url(Authority(address.host, address.port))};
  std::vector<std::string> urls;
  std::string name = machine.full_name.empty() ? machine.host_name : machine.full_name;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (IsHostName(name) && name != "localhost") {
    urls.push_back(Url(name + ':' + std::to_string(address.port)));
  }
  const ip::address any = ip::make_address(address.host);
  for (const ListedAddress& reachable : ReachableAddresses(any, machine.addresses)) {
    urls.push_back(Url(UrlAuthority(reachable.text, address.port)));
  }
  if (urls.empty()) {
    urls.push_back(Url(Authority(any.is_v4() ? "127.0.0.1" : "::1", address.port)));
  }
  return urls;
}

}  // namespace gris
