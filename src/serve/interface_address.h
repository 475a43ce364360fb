#pragma once

#include <string>

struct sockaddr;

namespace gris {

// The text of an interface's address as the system lists it, the same on every
// platform: an IPv4 or IPv6 address as CanonicalAddress writes it, a link-local IPv6
// one with its zone ("fe80::1%eth0"); "" for another family or none.
std::string InterfaceAddressText(const sockaddr* address);

}  // namespace gris
