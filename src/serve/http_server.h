#pragma once

#include <memory>
#include <string>

#include "serve/live_state.h"
#include "serve/host_check.h"

namespace gris {

// The live view's HTTP server (Boost.Beast over Boost.Asio): the fixed routes of
// routes.h for at most kMaxClients connections at once, the event stream of
// `live`, all on one thread of its own. The command loop only publishes into
// `live`, which wakes the server; it never waits for a client.
class HttpServer {
 public:
  static constexpr int kMaxClients = 32;

  // Listens on `served.address` (port 0: one the system picks) and starts serving
  // requests for the hosts of `served`. Null with *error (the address and the
  // system's reason) when it cannot listen. `live` must outlive the server.
  static std::unique_ptr<HttpServer> Start(const ServedHost& served, LiveState& live,
                                           std::string* error);
  // Closes every connection and ends the thread.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // What it answers to: the address listened on, with the real port, and its names.
  const ServedHost& Served() const;

  class Impl;

 private:
  explicit HttpServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace gris
