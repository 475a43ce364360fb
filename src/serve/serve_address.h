#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gris {

// Where --serve listens: an IP address (IPv4 dotted, or IPv6 without its brackets)
// and a TCP port, 0 for one the system picks.
struct ServeAddress {
  std::string host = "127.0.0.1";
  uint16_t port = 0;
};

// The address of a --serve value "[HOST:]PORT": PORT alone listens on 127.0.0.1;
// HOST is an IP address, an IPv6 one in brackets ("[::1]:8080"), or "localhost"
// (127.0.0.1). PORT is 0 to 65535 in decimal digits. Empty for anything else: a
// name to look up would make the address depend on the resolver.
std::optional<ServeAddress> ParseServeAddress(std::string_view text);

// The usual text of a numeric address: an IPv4 one as four decimal numbers joined by
// dots (nothing shorter, no leading zero), an IPv6 one without brackets or zone, in
// its shortest form ("::1"). Empty for anything else, a name included.
std::optional<std::string> CanonicalAddress(std::string_view text);

// True for an address of this machine alone (127.0.0.0/8, ::1).
bool IsLoopback(const std::string& host);
// True for the address of every interface (0.0.0.0, ::).
bool IsEveryInterface(const std::string& host);

// "HOST:PORT", the host in brackets when it is an IPv6 address: what a client
// writes in its Host header, and the URL's authority.
std::string Authority(const std::string& host, uint16_t port);

}  // namespace gris
