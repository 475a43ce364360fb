#pragma once

#include <string_view>

#include "serve/serve_address.h"

namespace gris {

// Whether a request's Host header names the address served, `served` holding the
// port actually listened on. A page of another site that got its name pointed at
// this machine (DNS rebinding) sends that name and is refused. Accepted: the served
// host with its port (the port may be left out only when it is 80); for a loopback
// address also "localhost"; for every interface (0.0.0.0, ::) any IP address of
// this machine's interfaces, which the client can only have typed as such: any
// numeric address, never a name. Names compare without regard to case.
bool HostAllowed(std::string_view host_header, const ServeAddress& served);

}  // namespace gris
