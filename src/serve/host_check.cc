/*
 * Decides which Host headers the server answers. ServedNames builds the list of lower-case names;
 * HostAllowed splits a header, checks its port, then tries that list and last a numeric address.
 * AcceptedHostsText puts the same rule into words, so a change to what HostAllowed accepts has to
 * be made there too.
 */
#include "serve/host_check.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace gris {
namespace {

constexpr size_t kMaxHostName = 253;
constexpr size_t kMaxLabel = 63;

struct HostAndPort {
  std::string host;  // lower case, without brackets
  bool bracketed = false;
  std::string_view port;  // "" when left out
};

std::string LowerCase(std::string_view text) {
  std::string lower(text.size(), '\0');
  std::transform(text.begin(), text.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// "[::1]:8080" gives host "::1" and port "8080". A bare "::1" is cut at its first colon, which
// leaves an empty host and so nullopt. The port's text is not checked here, and "name:" counts as
// a port left out.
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
  split.host = LowerCase(host);
  return split;
}

// A name that fails IsHostName, an empty one included, is dropped without an error.
void AddOnce(std::vector<std::string>& names, std::string_view name) {
  if (!IsHostName(name)) return;
  std::string lower = LowerCase(name);
  if (std::find(names.begin(), names.end(), lower) == names.end()) {
    names.push_back(std::move(lower));
  }
}

}  // namespace

bool IsHostName(std::string_view text) {
  if (text.empty() || text.size() > kMaxHostName) return false;
  size_t label = 0;
  char previous = '.';
  for (const char c : text) {
    if (c == '.') {
      if (label == 0 || previous == '-') return false;
      label = 0;
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') {
      if (c == '-' && label == 0) return false;
      if (++label > kMaxLabel) return false;
    } else {
      return false;
    }
    previous = c;
  }
  // Refuses what the loop sees only at the end: a trailing dot ("host.") or hyphen ("host-").
  return label > 0 && previous != '-';
}

std::vector<std::string> ServedNames(const ServeAddress& address, const MachineNames& machine,
                                     const std::vector<std::string>& extra) {
  std::vector<std::string> names;
  if (!IsLoopback(address.host)) {
    AddOnce(names, machine.host_name);
    AddOnce(names, machine.full_name);
  }
  if (IsLoopback(address.host) || IsEveryInterface(address.host)) AddOnce(names, "localhost");
  for (const std::string& name : extra) AddOnce(names, name);
  return names;
}

bool HostAllowed(std::string_view host_header, const ServedHost& served) {
  const std::optional<HostAndPort> split = SplitHost(host_header);
  if (!split) return false;
  const uint16_t port = served.address.port;
  // Compared as text, so "08080" does not match port 8080.
  if (split->port.empty() ? port != 80 : split->port != std::to_string(port)) return false;

  // Brackets are for addresses only: "[localhost]" never matches a name.
  if (!split->bracketed &&
      std::find(served.names.begin(), served.names.end(), split->host) != served.names.end()) {
    return true;
  }
  const std::optional<std::string> numeric = CanonicalAddress(split->host);
  if (!numeric || (numeric->find(':') != std::string::npos) != split->bracketed) return false;
  if (IsEveryInterface(served.address.host)) return true;
  // Both sides are in canonical form, so two spellings of one address match.
  return *numeric == CanonicalAddress(served.address.host);
}

std::string AcceptedHostsText(const ServedHost& served) {
  const uint16_t port = served.address.port;
  const bool everywhere = IsEveryInterface(served.address.host);
  // On every interface the listened address is left out, as the closing phrase covers it.
  std::string text = everywhere ? "" : Authority(served.address.host, port);
  for (const std::string& name : served.names) {
    text += (text.empty() ? "" : ", ") + name + ':' + std::to_string(port);
  }
  if (everywhere) {
    text += (text.empty() ? "" : " and ") + std::string("any address of this machine on port ") +
            std::to_string(port);
  }
  return text;
}

}  // namespace gris
