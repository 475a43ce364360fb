/*
 * Answers one request: Route checks the host, then the method, splits the target at its first '?',
 * and tries the history, the embedded files and the other API paths in that order. A reply's body
 * is a view, with a shared pointer beside it when the text is not an embedded file, so rows and
 * pictures go out without being copied.
 */
#include "serve/routes.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "core/decimal_number.h"
#include "serve/embedded_assets.h"
#include "serve/host_check.h"
#include "serve/live_json.h"

namespace gris {
namespace {

constexpr std::string_view kJson = "application/json";
constexpr std::string_view kPgm = "image/x-portable-graymap";

Reply Owned(std::string_view content_type, std::shared_ptr<const std::string> text) {
  Reply reply;
  reply.content_type = content_type;
  // The view is taken before the pointer is moved; moving the pointer leaves the string where it
  // is, so the view holds as long as `owned` does. `text` must not be null.
  reply.body = *text;
  reply.owned = std::move(text);
  return reply;
}

Reply OwnedText(std::string_view content_type, std::string text) {
  return Owned(content_type, std::make_shared<const std::string>(std::move(text)));
}

// The N of a query "last=N", N a positive decimal integer (as large as wanted);
// empty for any other query.
std::optional<size_t> LastCount(std::string_view query) {
  constexpr std::string_view kKey = "last=";
  if (!query.starts_with(kKey)) return std::nullopt;
  const std::string_view digits = query.substr(kKey.size());
  // The whole rest of the query must be digits: "last=5&x=1" is refused, as is "last=".
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsDigit)) return std::nullopt;
  // Digits that do not parse make a number beyond 64 bits: more rows than any kept.
  const uint64_t count = ParseDigits(digits).value_or(std::numeric_limits<uint64_t>::max());
  if (count == 0) return std::nullopt;
  // Clamped before the cast, which would otherwise wrap a large count where size_t is narrower
  // than 64 bits.
  return static_cast<size_t>(std::min<uint64_t>(count, std::numeric_limits<size_t>::max()));
}

Reply History(std::string_view query, bool has_query, const LiveState& live) {
  // Without a query, every row kept is returned.
  size_t count = RowHistory::kCapacity;
  if (has_query) {
    const std::optional<size_t> last = LastCount(query);
    if (!last) return ErrorReply(400, "last must be a positive integer: /api/history.json?last=N");
    count = *last;
  }
  std::string text = "[";
  for (const LiveState::Text& row : live.History(count)) {
    // More than the opening bracket means a row is already there, so a comma is due; no rows give
    // "[]".
    if (text.size() > 1) text += ',';
    text += *row;
  }
  text += ']';
  return OwnedText(kJson, std::move(text));
}

Reply Api(std::string_view path, const LiveState& live) {
  if (path == "/api/latest.json") {
    LiveState::Text row = live.LatestRow();
    if (!row) return ErrorReply(404, "no reception yet");
    return Owned(kJson, std::move(row));
  }
  if (path == "/api/latest.pgm") {
    uint64_t index = 0;
    // Picture and index come from one locked call, so a reception published meanwhile cannot
    // mismatch them.
    LiveState::Text picture = live.LatestPicture(&index);
    if (!picture) return ErrorReply(404, "no whole frame yet");
    Reply reply = Owned(kPgm, std::move(picture));
    reply.reception_index = index;
    return reply;
  }
  if (path == "/api/status.json") return OwnedText(kJson, live.StatusJsonText());
  if (path == "/api/events") {
    Reply reply;
    reply.content_type = "text/event-stream";
    // The flag takes the place of a body, which stays empty.
    reply.events = true;
    return reply;
  }
  return ErrorReply(404, "no such page");
}

}  // namespace

Reply ErrorReply(unsigned status, std::string_view text) {
  // Starts as a 200 reply with the JSON body; the status is then replaced.
  Reply reply = OwnedText(kJson, ErrorJson(text));
  reply.status = status;
  return reply;
}

Reply Route(const RouteRequest& request, const ServedHost& served, const LiveState& live) {
  if (request.host == nullptr) return ErrorReply(400, "the request has no Host header");
  if (!HostAllowed(*request.host, served)) {
    return ErrorReply(403, "this server answers to " + AcceptedHostsText(served) + " only");
  }
  // Both methods get the same Reply, body included, from here on.
  if (request.method != "GET" && request.method != "HEAD") {
    return ErrorReply(405, "read-only: GET and HEAD only");
  }
  const size_t question = request.target.find('?');
  const bool has_query = question != std::string_view::npos;
  // Without a '?', `question` is npos and the path is the whole target. A bare trailing '?' counts
  // as a query, though an empty one.
  const std::string_view path = request.target.substr(0, question);
  const std::string_view query = has_query ? request.target.substr(question + 1) : "";

  if (path == "/api/history.json") return History(query, has_query, live);
  for (const EmbeddedAsset& asset : EmbeddedAssets()) {
    if (path != asset.path) continue;
    if (has_query) return ErrorReply(400, "this page takes no query");
    Reply reply;
    reply.content_type = asset.content_type;
    reply.body = asset.bytes;
    return reply;
  }
  Reply reply = Api(path, live);
  // A 404 goes first, so an unknown path with a query stays a 404, as does a known one with
  // nothing to show yet.
  if (has_query && reply.status != 404) return ErrorReply(400, "this page takes no query");
  return reply;
}

}  // namespace gris
