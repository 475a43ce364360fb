/*
 * Reads the texts of the publishing options into PublishSettings and refuses a wrong one with a
 * message that names the option. ParsePublishUrl cuts the URL into scheme, user, host with port,
 * and prefix; the scheme comes first because the default port depends on it. IsTopicPrefix holds
 * one rule for both the URL's prefix and the discovery prefix. BrokerUrl goes the other way, from
 * an endpoint to a text for messages.
 */
#include "app/publish_options.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "core/decimal_number.h"
#include "core/unique_file.h"
#include "serve/host_check.h"
#include "serve/serve_address.h"

namespace gris {
namespace {

constexpr const char* kUrlForm = "mqtt://[USER@]HOST[:PORT][/PREFIX] or mqtts://...";
// What IsTopicPrefix accepts, as the refusals say it.
constexpr const char* kTopicLevels =
    "topic levels joined by '/' (printable ASCII, none empty, no blank, '+' or '#', not "
    "starting with '$')";
// A password file's first line longer than this is no password.
constexpr std::size_t kMaxPasswordBytes = 65535;

// Gives false so that a caller can fill *error and return in one statement. The message repeats
// `text`, so a text that may hold a password must not come here.
bool Refuse(std::string_view option, std::string_view what, std::string_view text,
            std::string* error) {
  *error = std::string(option) + ": " + std::string(what) + ", got '" + std::string(text) + "'";
  return false;
}

// Plain ranges do not depend on the locale and take negative char values, which std::isalnum does
// not.
bool IsAsciiLetterOrDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Topic levels joined by '/': each not empty, of printable ASCII other than the
// blank and the wildcards; the first not starting with '$', which brokers keep for
// their own topics.
bool IsTopicPrefix(std::string_view text) {
  if (text.empty() || text.front() == '$') return false;
  // Starting as if a '/' came before makes the loop refuse a leading '/' by the same test as an
  // empty level inside, as in "lab//gris".
  char before = '/';
  for (const char c : text) {
    // Bytes of non-ASCII characters fail here whether char is signed (negative, so below the
    // blank) or unsigned (above '~').
    if (c <= ' ' || c > '~' || c == '+' || c == '#') return false;
    if (c == '/' && before == '/') return false;
    before = c;
  }
  // A '/' at the end would leave an empty last level: "lab/gris" passes, "lab/gris/" does not.
  return before != '/';
}

// HOST[:PORT] of the URL into the endpoint; false when either is wrong.
bool TakeHostAndPort(std::string_view text, MqttEndpoint* endpoint) {
  std::string_view host = text;
  std::optional<std::string_view> port;
  if (text.starts_with('[')) {
    // "[::1]:1884" has its ']' at 4, so the host is "::1" without brackets and the rest ":1884"
    // gives the port "1884". Anything but a ':' after the bracket is refused.
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':')) return false;
      port = rest.substr(1);
    }
    // Only an IPv6 address goes in brackets.
    if (host.find(':') == std::string_view::npos || !CanonicalAddress(host)) return false;
  } else {
    // The cut is at the first ':', so an accepted host outside brackets holds none; BrokerUrl
    // relies on this to recognise IPv6.
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
    }
    if (!IsHostName(host)) return false;
  }
  endpoint->host = std::string(host);
  // The default follows endpoint->tls, which the caller must have set from the scheme; a port in
  // the URL then replaces it.
  endpoint->port = endpoint->tls ? 8883 : 1883;
  if (port) {
    const std::optional<uint64_t> number = ParseCanonicalDecimal(*port);
    if (!number || *number < 1 || *number > 65535) return false;
    endpoint->port = static_cast<int>(*number);
  }
  return true;
}

}  // namespace

bool ParsePublishUrl(std::string_view text, PublishSettings* settings, std::string* error) {
  MqttEndpoint& endpoint = settings->endpoint;
  std::string_view rest;
  if (text.starts_with("mqtt://")) {
    endpoint.tls = false;
    rest = text.substr(7);
  } else if (text.starts_with("mqtts://")) {
    endpoint.tls = true;
    rest = text.substr(8);
  } else {
    return Refuse("--publish", std::string("expected ") + kUrlForm, text, error);
  }
  // A ':' before the last '@' is taken for a password, whatever else is wrong with
  // the URL, and the URL is then not repeated: the message may end up in a log.
  const std::size_t at = rest.rfind('@');
  if (at != std::string_view::npos && rest.substr(0, at).find(':') != std::string_view::npos) {
    *error = "--publish: a password in the URL would show in the list of processes; give "
             "the user alone (mqtt://USER@HOST) and the password in GRIS_MQTT_PASSWORD or "
             "in the file of --publish-password-file";
    return false;
  }
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  const std::size_t user_end = authority.rfind('@');
  if (user_end != std::string_view::npos) {
    const std::string_view user = authority.substr(0, user_end);
    // The cut was at the last '@', so another one can only be left in the user's part.
    if (user.empty() || user.find('@') != std::string_view::npos) {
      return Refuse("--publish", "expected a user name before '@'", text, error);
    }
    endpoint.user = std::string(user);
    authority = authority.substr(user_end + 1);
  }
  if (!TakeHostAndPort(authority, &endpoint)) {
    return Refuse("--publish",
                  std::string("expected ") + kUrlForm +
                      ", HOST a host name or an IP address ([...] for IPv6), PORT 1 to 65535",
                  text, error);
  }
  // Without a '/' the default prefix stays, but a URL ending in '/' has an empty prefix and is
  // refused.
  if (slash != std::string_view::npos) {
    const std::string_view prefix = rest.substr(slash + 1);
    if (!IsTopicPrefix(prefix)) {
      return Refuse("--publish", std::string("expected PREFIX as ") + kTopicLevels, text, error);
    }
    settings->prefix = std::string(prefix);
  }
  return true;
}

bool ParseDiscoveryPrefix(std::string_view text, PublishSettings* settings, std::string* error) {
  if (!IsTopicPrefix(text)) {
    return Refuse("--ha-discovery", std::string("expected a prefix of ") + kTopicLevels, text,
                  error);
  }
  settings->discovery_prefix = std::string(text);
  return true;
}

// "Atelier été" becomes "Atelier__t_": the blank and each two-byte é give one '_'. Different names
// may therefore end up the same.
std::string StationName(std::string_view text) {
  std::string name;
  for (const char c : text) {
    // The bytes after the first of a UTF-8 character (10xxxxxx) add nothing more.
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
    name += IsAsciiLetterOrDigit(c) || c == '-' || c == '_' ? c : '_';
  }
  return name.empty() ? "gris" : name;
}

bool ParseStation(std::string_view text, PublishSettings* settings, std::string* error) {
  // Must come before StationName, which would turn an empty text into "gris" instead of refusing
  // it.
  if (text.empty()) return Refuse("--station", "expected a name", text, error);
  settings->station = StationName(text);
  return true;
}

bool ReadPasswordFile(const std::string& path, std::string* password, std::string* error) {
  UniqueFile file(std::fopen(path.c_str(), "rb"));
  if (!file.Valid()) {
    *error = "--publish-password-file: cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string line;
  // `c` is an int so that EOF stays distinct from the byte 0xFF. Only the first line is read, and
  // a file without a line end is taken up to its end.
  for (int c; (c = std::fgetc(file.Get())) != EOF && c != '\n';) {
    // Tested before the byte is added: a line of exactly kMaxPasswordBytes passes, and one more
    // byte is refused. A '\r' before the line end counts too.
    if (line.size() == kMaxPasswordBytes) {
      *error = "--publish-password-file: the first line of " + path + " is too long for a "
               "password";
      return false;
    }
    line += static_cast<char>(c);
  }
  // fgetc gives EOF for a read error as well as for the end; without this test a password cut
  // short by an error would be taken as whole.
  if (std::ferror(file.Get())) {
    *error = "--publish-password-file: cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  // The file is opened in binary, so a CRLF line end leaves its '\r' here. Just one is removed;
  // blanks stay part of the password.
  if (line.ends_with('\r')) line.pop_back();
  if (line.empty()) {
    *error = "--publish-password-file: the first line of " + path + " is empty: it holds the "
             "password";
    return false;
  }
  *password = std::move(line);
  return true;
}

std::string BrokerUrl(const MqttEndpoint& endpoint) {
  const bool ipv6 = endpoint.host.find(':') != std::string::npos;
  return std::string(endpoint.tls ? "mqtts://" : "mqtt://") + (ipv6 ? "[" : "") +
         endpoint.host + (ipv6 ? "]" : "") + ":" + std::to_string(endpoint.port);
}

}  // namespace gris
