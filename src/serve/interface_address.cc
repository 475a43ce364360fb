#include "serve/interface_address.h"

#include <boost/asio/ip/tcp.hpp>
#include <cstring>

namespace gris {

std::string InterfaceAddressText(const sockaddr* address) {
  namespace ip = boost::asio::ip;
  if (address == nullptr) return "";
  // The endpoint of the family's size, which the system's address is copied into.
  ip::tcp::endpoint endpoint;
  if (address->sa_family == ip::tcp::v4().family()) {
    endpoint = ip::tcp::endpoint(ip::address_v4(), 0);
  } else if (address->sa_family == ip::tcp::v6().family()) {
    endpoint = ip::tcp::endpoint(ip::address_v6(), 0);
  } else {
    return "";
  }
  std::memcpy(endpoint.data(), address, endpoint.size());
  return endpoint.address().to_string();
}

}  // namespace gris
