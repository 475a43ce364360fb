#include "serve/host_check.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace gris {
namespace {

struct HostAndPort {
  std::string host;  // lower case, without brackets
  bool bracketed = false;
  std::string_view port;  // "" when left out
};

std::optional<HostAndPort> SplitHost(std::string_view header) {
  HostAndPort split;
  std::string_view host = header;
  if (header.starts_with('[')) {
    const size_t close = header.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = header.substr(1, close - 1);
    split.bracketed = true;
    const std::string_view rest = header.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      split.port = rest.substr(1);
    }
  } else if (const size_t colon = header.find(':'); colon != std::string_view::npos) {
    host = header.substr(0, colon);
    split.port = header.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  split.host.resize(host.size());
  std::transform(host.begin(), host.end(), split.host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return split;
}

}  // namespace

bool HostAllowed(std::string_view host_header, const ServeAddress& served) {
  const std::optional<HostAndPort> split = SplitHost(host_header);
  if (!split) return false;
  const std::string wanted_port = std::to_string(served.port);
  if (split->port.empty() ? served.port != 80 : split->port != wanted_port) return false;

  if (split->host == "localhost") return !split->bracketed && IsLoopback(served.host);
  const std::optional<std::string> numeric = CanonicalAddress(split->host);
  if (!numeric || (numeric->find(':') != std::string::npos) != split->bracketed) return false;
  if (IsEveryInterface(served.host)) return true;
  return *numeric == CanonicalAddress(served.host);
}

}  // namespace gris
