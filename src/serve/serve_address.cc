#include "serve/serve_address.h"

#include <boost/asio/ip/address.hpp>

#include "core/decimal_number.h"

namespace gris {
namespace {

namespace ip = boost::asio::ip;

// Four decimal numbers 0 to 255 joined by dots, without leading zeros: the one form
// of an IPv4 address read here, whatever the system's reader would also take
// ("127.1", "0x7f.0.0.1").
bool IsDottedQuad(std::string_view text) {
  int parts = 0;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    const std::optional<uint64_t> part = ParseCanonicalDecimal(text.substr(start, dot - start));
    if (!part || *part > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

// The address of `text`, a numeric IPv4 address (dotted quad) or IPv6 address without
// a zone; empty otherwise.
std::optional<ip::address> NumericAddress(std::string_view text) {
  const bool v6 = text.find(':') != std::string_view::npos;
  if (!v6 && !IsDottedQuad(text)) return std::nullopt;
  boost::system::error_code error;
  const ip::address address = ip::make_address(std::string(text), error);
  if (error || address.is_v6() != v6) return std::nullopt;
  // A zone ("fe80::1%eth0") names an interface: not an address to serve on here.
  if (address.is_v6() && address.to_v6().scope_id() != 0) return std::nullopt;
  return address;
}

// Decimal digits, leading zeros taken, at most five of them.
std::optional<uint16_t> PortNumber(std::string_view text) {
  if (text.size() > 5) return std::nullopt;
  const std::optional<uint64_t> value = ParseDigits(text);
  if (!value || *value > 65535) return std::nullopt;
  return static_cast<uint16_t>(*value);
}

}  // namespace

std::optional<ServeAddress> ParseServeAddress(std::string_view text) {
  std::string_view host_text;
  std::string_view port_text = text;
  if (text.starts_with('[')) {
    const size_t close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    host_text = text.substr(1, close - 1);
    port_text = text.substr(close + 2);
  } else if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    host_text = text.substr(0, colon);
    port_text = text.substr(colon + 1);
    // An IPv6 address has colons of its own: it must come in brackets.
    if (host_text.find(':') != std::string_view::npos) return std::nullopt;
  }
  const std::optional<uint16_t> port = PortNumber(port_text);
  if (!port) return std::nullopt;
  ServeAddress address;
  address.port = *port;
  if (host_text.empty()) {
    if (text.find(':') != std::string_view::npos) return std::nullopt;  // ":8080"
    return address;
  }
  if (host_text == "localhost") return address;
  const std::optional<ip::address> numeric = NumericAddress(host_text);
  if (!numeric) return std::nullopt;
  // IPv6 only in brackets, IPv4 never in them.
  if (numeric->is_v6() != text.starts_with('[')) return std::nullopt;
  address.host = numeric->to_string();
  return address;
}

std::optional<std::string> CanonicalAddress(std::string_view text) {
  const std::optional<ip::address> address = NumericAddress(text);
  if (!address) return std::nullopt;
  return address->to_string();
}

bool IsLoopback(const std::string& host) {
  const std::optional<ip::address> address = NumericAddress(host);
  return address && address->is_loopback();
}

bool IsEveryInterface(const std::string& host) {
  const std::optional<ip::address> address = NumericAddress(host);
  return address && address->is_unspecified();
}

std::string Authority(const std::string& host, uint16_t port) {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ':' + std::to_string(port);
}

}  // namespace gris
