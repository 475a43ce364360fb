#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "serve/host_check.h"
#include "serve/live_state.h"

namespace gris {

// A request as the routes see it; `host` is null when it had no Host header.
struct RouteRequest {
  std::string_view method;
  std::string_view target;
  const std::string_view* host = nullptr;
};

// What to answer. The body is a view of `owned`, of an embedded file, or empty.
struct Reply {
  unsigned status = 200;
  std::string_view content_type;
  std::string_view body;
  std::shared_ptr<const std::string> owned;
  bool events = false;  // 200 for the event stream: the server sends its events
  bool close = false;   // the connection is closed after the answer
  // The reception a picture belongs to, sent as X-Gris-Index so that a page can
  // pair the picture with its measures; 0 for any other answer.
  uint64_t reception_index = 0;
};

// The answer to `request` of the read-only live view served at `served` (its port
// the one listened on): a Host it does not answer to refused with 403 saying which
// it does (host_check.h), a request without one 400, a method other than GET and
// HEAD 405, a path other than the fixed routes (compared whole, nothing decoded)
// 404, a query string 400 except where a route takes one.
Reply Route(const RouteRequest& request, const ServedHost& served, const LiveState& live);

// An answer with a JSON {"error": text} body.
Reply ErrorReply(unsigned status, std::string_view text);

// What the server adds to every answer: no caching, and the page's own origin as
// the only source of anything it loads.
inline constexpr std::string_view kCacheControl = "no-cache";
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
inline constexpr std::string_view kAllowedMethods = "GET, HEAD";

}  // namespace gris
