#pragma once

#include <memory>
#include <string>

#include "publish/mqtt_client.h"

struct ssl_ctx_st;

namespace gris {

// What the TLS layer saw of the last handshake, so that a refused certificate can be
// told apart from a broker that is not there.
struct TlsFindings {
  std::string verify_error;  // the broker's certificate failed our check: why
  std::string alert;         // the broker ended the handshake over our certificate
  std::string other_alert;   // ... or over something else
  bool heard_from_broker = false;  // a TLS message of the broker's came
  // Asked of a connection that ended before the broker's MQTT answer. With TLS 1.3 a
  // broker judges the client's certificate once the client's side of the handshake
  // is over, and its alert is often lost in the reset that follows: a broker that
  // spoke TLS and then went without any other alert is taken for that refusal too.
  bool CertificateRefused() const {
    return !verify_error.empty() || !alert.empty() || (heard_from_broker && other_alert.empty());
  }
  std::string Text() const;
  void Clear() { *this = TlsFindings(); }
};

struct SslContextDeleter {
  void operator()(ssl_ctx_st* context) const;
};
using TlsContext = std::unique_ptr<ssl_ctx_st, SslContextDeleter>;

// The TLS settings of a connection to `endpoint`: TLS 1.2 at least, the broker's
// certificate checked against ca_file (the system's authorities without one) and
// against the host name or address, this client's certificate and key when given.
// What the handshakes find goes into *findings, which must outlive the context.
// Null with *error when a file cannot be read or the key does not fit the
// certificate (an encrypted key is refused, never asked for on a terminal).
TlsContext MakeTlsContext(const MqttEndpoint& endpoint, TlsFindings* findings,
                          std::string* error);

}  // namespace gris
