/*
 * Checks Route by calling it directly with hand-built requests, with no socket or running server.
 * Each test builds a LiveState from the same Status, sometimes publishes receptions or a port
 * message into it, then compares the status, type or body of the Reply. Get supplies an accepted
 * host, so the tests of paths, methods and queries can fail only for what they vary; the host
 * checks call Route themselves. Publishing has to come before the Get that looks for its result.
 */
#include "serve/routes.h"

#include <gtest/gtest.h>

#include <string>

namespace gris {
namespace {

const ServedHost kServed{{"127.0.0.1", 8080}, {"localhost", "proxy.example"}};

// Fixed values, so that the status JSON can be compared whole, character for character.
RunStatus Status() {
  RunStatus status;
  status.port = "COM40";
  status.device = "/dev/pts/3";
  status.baud = 9600;
  status.started = "2026-12-15T08:41:02.123Z";
  status.version = "1.0.0";
  return status;
}

LiveState::Text Text(const std::string& text) { return std::make_shared<const std::string>(text); }

// The request holds a pointer to the local host, which is valid only for the length of the Route
// call.
Reply Get(const LiveState& live, std::string_view target, std::string_view method = "GET") {
  const std::string_view host = "127.0.0.1:8080";
  return Route(RouteRequest{method, target, &host}, kServed, live);
}

TEST(Route, ThePageAndItsFilesWithTheirTypes) {
  const LiveState live(Status());
  const struct {
    const char* target;
    const char* type;
    // A string_view with its length, because the icon begins with zero bytes: as a C string that
    // prefix would be empty and match any body.
    std::string_view starts;
  } cases[] = {
      {"/", "text/html; charset=utf-8", "<!"},
      {"/gris.js", "text/javascript; charset=utf-8", ""},
      {"/state.js", "text/javascript; charset=utf-8", ""},
      {"/picture.js", "text/javascript; charset=utf-8", ""},
      {"/overlay.js", "text/javascript; charset=utf-8", ""},
      {"/results.js", "text/javascript; charset=utf-8", ""},
      {"/plot.js", "text/javascript; charset=utf-8", ""},
      {"/trends.js", "text/javascript; charset=utf-8", ""},
      {"/stability.js", "text/javascript; charset=utf-8", ""},
      {"/events.js", "text/javascript; charset=utf-8", ""},
      {"/gris.css", "text/css; charset=utf-8", ""},
      {"/uplot.js", "text/javascript; charset=utf-8", ""},
      {"/uplot.css", "text/css; charset=utf-8", ""},
      {"/favicon.ico", "image/x-icon", std::string_view("\0\0\1\0", 4)},  // an icon file
  };
  for (const auto& c : cases) {
    const Reply reply = Get(live, c.target);
    EXPECT_EQ(reply.status, 200u) << c.target;
    EXPECT_EQ(reply.content_type, c.type) << c.target;
    // Most prefixes above are empty and match anything, so for those files this size is what
    // catches an empty body.
    EXPECT_GT(reply.body.size(), 100u) << c.target;
    EXPECT_TRUE(reply.body.starts_with(c.starts)) << c.target;
  }
  // The loop would accept any long enough script under this path; the library's name shows that it
  // is the right one.
  EXPECT_NE(Get(live, "/uplot.js").body.find("uPlot"), std::string_view::npos);
}

// Targets are matched exactly as written. Decoding %67 to "g", resolving "/./" or "/api/../",
// merging slashes or ignoring case would each turn one of these into a known path.
TEST(Route, EveryOtherPathIsUnknownAndNothingIsDecoded) {
  const LiveState live(Status());
  for (const char* target :
       {"/index.html", "/gris.js/", "//gris.js", "/%67ris.js", "/api/../gris.js", "/./gris.js",
        "/api", "/api/", "/api/latest", "/API/status.json", "/api/status.json/", "/web/gris.js",
        "/../web/index.html", "/%2e%2e/web/index.html", "gris.js", "*",
        "http://127.0.0.1:8080/", "/node_modules/uplot/dist/uPlot.min.css"}) {
    const Reply reply = Get(live, target);
    EXPECT_EQ(reply.status, 404u) << target;
    EXPECT_EQ(reply.content_type, "application/json") << target;
    EXPECT_EQ(reply.body, R"({"error":"no such page"})") << target;
  }
}

TEST(Route, HostMethodAndQueryRules) {
  const LiveState live(Status());
  const std::string_view wrong_host = "evil.example:8080";
  const std::string_view localhost = "localhost:8080";
  // No host at all is a malformed request, 400; a host that is not served is a refusal, 403.
  EXPECT_EQ(Route(RouteRequest{"GET", "/", nullptr}, kServed, live).status, 400u);
  const Reply refused = Route(RouteRequest{"GET", "/", &wrong_host}, kServed, live);
  EXPECT_EQ(refused.status, 403u);
  EXPECT_EQ(refused.body,
            R"({"error":"this server answers to 127.0.0.1:8080, localhost:8080, )"
            R"(proxy.example:8080 only"})");
  EXPECT_EQ(Route(RouteRequest{"POST", "/", &wrong_host}, kServed, live).status, 403u)
      << "a request for another site is refused before anything else";
  EXPECT_EQ(Route(RouteRequest{"GET", "/", &localhost}, kServed, live).status, 200u);
  // Methods are case-sensitive: "get" is refused just as POST is.
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH", "TRACE", "get"}) {
    EXPECT_EQ(Get(live, "/api/status.json", method).status, 405u) << method;
  }
  EXPECT_EQ(Get(live, "/api/status.json", "HEAD").status, 200u);
  // These paths take no query, not even an empty one: a bare "?" is enough for 400.
  EXPECT_EQ(Get(live, "/?x=1").status, 400u);
  EXPECT_EQ(Get(live, "/api/status.json?").status, 400u);
  EXPECT_EQ(Get(live, "/api/events?x").status, 400u);
  // The path is judged before the query: unknown with a query gives 404, not 400.
  EXPECT_EQ(Get(live, "/nothing?x").status, 404u);
}

TEST(Route, TheApiBeforeAndAfterTheFirstReception) {
  LiveState live(Status());
  // Before the first reception the latest files are missing, while the history is an empty list
  // rather than an error.
  EXPECT_EQ(Get(live, "/api/latest.json").status, 404u);
  EXPECT_EQ(Get(live, "/api/latest.json").body, R"({"error":"no reception yet"})");
  EXPECT_EQ(Get(live, "/api/latest.pgm").status, 404u);
  EXPECT_EQ(Get(live, "/api/history.json").body, "[]");
  // A new state counts as connected, with a null port_text until a port message is published.
  EXPECT_EQ(Get(live, "/api/status.json").body,
            R"({"port":"COM40","device":"/dev/pts/3","baud":9600,"receptions":0,"whole":0,)"
            R"("failed":0,"connected":true,"port_text":null,"started":"2026-12-15T08:41:02.123Z",)"
            R"("version":"1.0.0","decimal_separator":".",)"
            R"("measure":{"threshold":127,"roi":null,"pixel_size":null}})");
  const Reply events = Get(live, "/api/events");
  EXPECT_TRUE(events.events);
  EXPECT_EQ(events.content_type, "text/event-stream");

  // One whole reception with a 1 by 1 picture, then a failed one without: the status must count 2
  // receptions, 1 whole and 1 failed.
  live.PublishReception(1, true, Text(R"({"index":1})"), Text("P5\n1 1\n255\n\x07"));
  live.PublishReception(2, false, Text(R"({"index":2})"), nullptr);
  // The true here marks the port as lost, so connected becomes false below.
  live.PublishPort(true, "port serie perdu : COM40");
  // The latest JSON follows every reception, failed ones too, whereas the picture stays that of
  // reception 1.
  EXPECT_EQ(Get(live, "/api/latest.json").body, R"({"index":2})");
  const Reply picture = Get(live, "/api/latest.pgm");
  EXPECT_EQ(picture.status, 200u);
  EXPECT_EQ(picture.content_type, "image/x-portable-graymap");
  EXPECT_EQ(picture.body, "P5\n1 1\n255\n\x07") << "the last whole frame, not the failed one";
  // Copied, so that the text outlives the temporary Reply and can be shown if the check fails.
  const std::string status(Get(live, "/api/status.json").body);
  EXPECT_NE(status.find(R"("receptions":2,"whole":1,"failed":1,"connected":false,)"
                        R"("port_text":"port serie perdu : COM40")"),
            std::string::npos) << status;
}

// The value must be digits only and not zero. Leading zeros are accepted, and a number too big for
// 64 bits means all the rows rather than an error, unless something other than a digit follows it.
TEST(Route, HistoryTakesLastAsAPositiveInteger) {
  LiveState live(Status());
  for (int i = 1; i <= 3; ++i) {
    live.PublishReception(static_cast<uint64_t>(i), true,
                          Text("{\"index\":" + std::to_string(i) + "}"), nullptr);
  }
  const struct {
    const char* target;
    unsigned status;
    const char* body;
  } cases[] = {
      {"/api/history.json", 200, R"([{"index":1},{"index":2},{"index":3}])"},
      {"/api/history.json?last=2", 200, R"([{"index":2},{"index":3}])"},
      {"/api/history.json?last=1", 200, R"([{"index":3}])"},
      {"/api/history.json?last=002", 200, R"([{"index":2},{"index":3}])"},
      {"/api/history.json?last=99999999999999999999999", 200,
       R"([{"index":1},{"index":2},{"index":3}])"},
      {"/api/history.json?last=0", 400, nullptr},
      {"/api/history.json?last=000", 400, nullptr},
      {"/api/history.json?last=99999999999999999999999x", 400, nullptr},
      {"/api/history.json?last=-1", 400, nullptr},
      {"/api/history.json?last=+1", 400, nullptr},
      {"/api/history.json?last=1.5", 400, nullptr},
      {"/api/history.json?last=", 400, nullptr},
      {"/api/history.json?last=2&x=1", 400, nullptr},
      {"/api/history.json?first=2", 400, nullptr},
      {"/api/history.json?", 400, nullptr},
      {"/api/history.json?last=%32", 400, nullptr},
  };
  for (const auto& c : cases) {
    const Reply reply = Get(live, c.target);
    EXPECT_EQ(reply.status, c.status) << c.target;
    // Refusals have no body in the table: only their status is checked.
    if (c.body != nullptr) {
      EXPECT_EQ(reply.body, c.body) << c.target;
    }
  }
}

}  // namespace
}  // namespace gris
