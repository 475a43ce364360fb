/*
 * Builds the OpenSSL context for a broker connection and hooks callbacks into it that note how the
 * handshakes went. MakeTlsContext loads the authorities and the client's certificate and key, sets
 * the host check, and installs the callbacks last. These find the caller's TlsFindings through the
 * context's app data and write to it without changing the outcome of a handshake;
 * TlsFindings::Text then words what they noted.
 */
#include "publish/tls_context.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace gris {

namespace {

std::string OpenSslReason() {
  // The newest error in the queue gives the reason; the queue is then emptied so that a later
  // failure does not report a stale one.
  const unsigned long code = ERR_peek_last_error();
  const char* reason = code == 0 ? nullptr : ERR_reason_error_string(code);
  ERR_clear_error();
  return reason != nullptr ? reason : "unknown error";
}

TlsFindings* FindingsOf(const SSL* ssl) {
  return static_cast<TlsFindings*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
}

int KeepVerifyError(int ok, X509_STORE_CTX* store) {
  if (ok == 0) {
    auto* ssl = static_cast<SSL*>(
        X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    TlsFindings* findings = FindingsOf(ssl);
    // The first error is kept, until the findings are cleared.
    if (findings->verify_error.empty()) {
      findings->verify_error = X509_verify_cert_error_string(X509_STORE_CTX_get_error(store));
    }
  }
  // Passed back unchanged: returning 1 here would accept a certificate that failed the check.
  return ok;
}

bool IsCertificateAlert(int description) {
  switch (description) {
    case SSL_AD_BAD_CERTIFICATE:
    case SSL_AD_UNSUPPORTED_CERTIFICATE:
    case SSL_AD_CERTIFICATE_REVOKED:
    case SSL_AD_CERTIFICATE_EXPIRED:
    case SSL_AD_CERTIFICATE_UNKNOWN:
    case SSL_AD_UNKNOWN_CA:
    case SSL_AD_CERTIFICATE_REQUIRED:
      return true;
    default:
      return false;
  }
}

// A fatal alert from the broker: about a certificate, ours was refused.
void KeepAlert(const SSL* ssl, int where, int value) {
  // The value packs the alert's level in the high byte and its description in the low one: 0x0230
  // is level 2, fatal, with description 48, unknown CA. A warning such as close_notify (0x0100)
  // stops here.
  if ((where & SSL_CB_READ_ALERT) == 0 || (value >> 8) != SSL3_AL_FATAL) return;
  TlsFindings* findings = FindingsOf(ssl);
  (IsCertificateAlert(value & 0xff) ? findings->alert : findings->other_alert) =
      SSL_alert_desc_string_long(value);
}

void KeepHeard(int write, int, int, const void*, size_t, SSL* ssl, void*) {
  if (write == 0) FindingsOf(ssl)->heard_from_broker = true;
}

// No passphrase is ever asked for: an encrypted key simply does not load.
int NoPassphrase(char*, int, int, void*) { return 0; }

// Takes bare IPv4 and IPv6 forms; the 16 bytes hold the longer of the two. An IPv6 address in
// brackets does not parse and counts as a name.
bool IsAddress(const std::string& host) {
  unsigned char address[16];
  return inet_pton(AF_INET, host.c_str(), address) == 1 ||
         inet_pton(AF_INET6, host.c_str(), address) == 1;
}

}  // namespace

// Meant for when CertificateRefused() holds: other_alert is not worded here, and the last sentence
// is the inference drawn from a broker that spoke TLS and then went silent.
std::string TlsFindings::Text() const {
  if (!verify_error.empty()) return "the broker's certificate was not accepted: " + verify_error;
  if (!alert.empty()) return "the broker refused this client's certificate: " + alert;
  return "the broker closed the connection after the TLS handshake without answering, as it "
         "does when it refuses this client's certificate or wants one";
}

void SslContextDeleter::operator()(ssl_ctx_st* context) const { SSL_CTX_free(context); }

TlsContext MakeTlsContext(const MqttEndpoint& endpoint, TlsFindings* findings,
                          std::string* error) {
  TlsContext context(SSL_CTX_new(TLS_client_method()));
  if (!context) {
    *error = "TLS could not be set up: " + OpenSslReason();
    return nullptr;
  }
  SSL_CTX* ctx = context.get();
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // Must be set before the key file is loaded below, as OpenSSL's default callback would prompt on
  // the terminal.
  SSL_CTX_set_default_passwd_cb(ctx, NoPassphrase);
  // A CA file replaces the system's authorities rather than adding to them.
  if (endpoint.ca_file.empty() ? SSL_CTX_set_default_verify_paths(ctx) != 1
                               : SSL_CTX_load_verify_locations(ctx, endpoint.ca_file.c_str(),
                                                               nullptr) != 1) {
    *error = endpoint.ca_file.empty()
                 ? "cannot load the system's certificate authorities: " + OpenSslReason()
                 : "cannot read the CA file " + endpoint.ca_file + ": " + OpenSslReason();
    return nullptr;
  }
  if (endpoint.cert_file.empty() != endpoint.key_file.empty()) {
    *error = "a client certificate needs its key, and a key its certificate";
    return nullptr;
  }
  if (!endpoint.cert_file.empty()) {
    // The certificate goes in before the key, so that the key can be matched against it. The file
    // may carry intermediate certificates after the client's own.
    if (SSL_CTX_use_certificate_chain_file(ctx, endpoint.cert_file.c_str()) != 1) {
      *error = "cannot read the certificate file " + endpoint.cert_file + ": " + OpenSslReason();
      return nullptr;
    }
    if (SSL_CTX_use_PrivateKey_file(ctx, endpoint.key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
      *error = "cannot use the key file " + endpoint.key_file + ": " + OpenSslReason() +
               " (an unencrypted PEM key of the certificate " + endpoint.cert_file + " is needed)";
      return nullptr;
    }
    if (SSL_CTX_check_private_key(ctx) != 1) {
      *error = "the key file " + endpoint.key_file + " does not belong to the certificate " +
               endpoint.cert_file;
      // This message does not go through OpenSslReason, so the error queue is emptied by hand.
      ERR_clear_error();
      return nullptr;
    }
  }
  // The broker's certificate must name the host as the URL gives it.
  X509_VERIFY_PARAM* check = SSL_CTX_get0_param(ctx);
  // A wildcard must be the whole label: "*" may match, "mq*" may not.
  X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  // An address is compared with the certificate's IP entries, a name with its DNS names, so each
  // needs its own call.
  const bool named = IsAddress(endpoint.host)
                         ? X509_VERIFY_PARAM_set1_ip_asc(check, endpoint.host.c_str()) == 1
                         : X509_VERIFY_PARAM_set1_host(check, endpoint.host.c_str(), 0) == 1;
  if (!named) {
    *error = "TLS cannot check the host name " + endpoint.host;
    return nullptr;
  }
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, KeepVerifyError);
  SSL_CTX_set_info_callback(ctx, KeepAlert);
  SSL_CTX_set_msg_callback(ctx, KeepHeard);
  // The callbacks use this pointer without a null check, so it must be set before a connection is
  // made from the context.
  SSL_CTX_set_app_data(ctx, findings);
  return context;
}

}  // namespace gris
