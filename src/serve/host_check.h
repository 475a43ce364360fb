#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "serve/machine_names.h"
#include "serve/serve_address.h"

namespace gris {

// What the live view answers to: the address listened on (its port the real one)
// and the names it goes by, lower case, collected once at start-up.
struct ServedHost {
  ServeAddress address;
  std::vector<std::string> names;
};

// A host name as a Host header or --serve-name may give it: labels of ASCII
// letters, digits and hyphens joined by single dots, at most 253 characters.
bool IsHostName(std::string_view text);

// The names a server on `address` goes by, in this order, each once and lower case:
// the machine's own names unless on loopback (a client elsewhere calls the machine
// by them), "localhost" on loopback or every interface (where the machine's own
// loopback reaches it), then `extra` (--serve-name: a reverse proxy's name, say)
// wherever it listens.
std::vector<std::string> ServedNames(const ServeAddress& address, const MachineNames& machine,
                                     const std::vector<std::string>& extra);

// Whether a request's Host header names the server. A page of another site that got
// its name pointed at this machine (DNS rebinding) sends that name and is refused;
// nothing is looked up. Accepted, with the served port (left out only when it is
// 80): the served address, one of `served.names` (without regard to case), and on
// every interface (0.0.0.0, ::) any numeric address, which only a client that meant
// this machine can have typed.
bool HostAllowed(std::string_view host_header, const ServedHost& served);

// What HostAllowed accepts, for the refusal: "127.0.0.1:8080, localhost:8080", or
// "myhost:8080, localhost:8080 and any address of this machine on port 8080".
std::string AcceptedHostsText(const ServedHost& served);

}  // namespace gris
