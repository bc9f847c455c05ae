/*
 * Connects to a server, runs a TLS handshake that accepts whatever certificate is shown, and
 * reports that certificate's hash, subject and end date. The fetch opens the socket, drives the
 * handshake with poll until one shared deadline, then hands the DER bytes to the same describing
 * function that callers can use directly. Failures come back as texts prefixed with the stage that
 * failed.
 */
#include "box/cert_capture.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include <fmt/format.h>

#include "box/host_rules.h"
#include "box/tcp_connect.h"
#include "core/os_error.h"
#include "core/text.h"
#include "core/unique_handle.h"
#include "http/pin.h"

namespace tavro::box {

namespace {

using SslCtxPtr = UniqueHandle<SSL_CTX, SSL_CTX_free>;
using SslPtr = UniqueHandle<SSL, SSL_free>;
using X509Ptr = UniqueHandle<X509, X509_free>;

// The signature schemes offered, in order: EdDSA, ECDSA, RSA-PSS, then RSA PKCS#1.
constexpr const char* kSigalgs =
    "ed25519:ed448:ECDSA+SHA256:ECDSA+SHA384:ECDSA+SHA512:rsa_pss_rsae_sha256:rsa_pss_rsae_sha384:"
    "rsa_pss_rsae_sha512:RSA+SHA256:RSA+SHA384:RSA+SHA512";

// Takes the oldest queued error, then empties the queue so that nothing left over is blamed on a
// later call.
std::string openssl_reason(const char* fallback) {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return fallback;
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

// Accepts IPv6 with or without brackets, so both "::1" and "[::1]" count as addresses.
bool is_ip_literal(std::string_view host) {
  if (is_ipv6_literal(host)) return true;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    return is_ipv6_literal(host.substr(1, host.size() - 2));
  unsigned char a[4];
  std::string h(host);
  return inet_pton(AF_INET, h.c_str(), a) == 1;
}

// The first commonName decides: if its string type is not accepted or its bytes are not UTF-8, the
// answer is "unknown" and later entries are not tried.
std::string subject_of(X509* cert) {
  X509_NAME* name = X509_get_subject_name(cert);
  if (!name) return "unknown";
  int count = X509_NAME_entry_count(name);
  for (int i = 0; i < count; ++i) {
    X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    if (OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)) != NID_commonName) continue;
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
    int type = ASN1_STRING_type(value);
    if (type != V_ASN1_UTF8STRING && type != V_ASN1_PRINTABLESTRING && type != V_ASN1_IA5STRING &&
        type != V_ASN1_NUMERICSTRING)
      return "unknown";
    std::string_view text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                          static_cast<size_t>(ASN1_STRING_length(value)));
    return is_valid_utf8(text) ? std::string(text) : "unknown";
  }
  return "unknown";
}

std::string not_after_of(X509* cert) {
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const ASN1_TIME* t = X509_get0_notAfter(cert);
  std::tm tm{};
  // The month check also guards the index into the table below.
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1 || tm.tm_mon < 0 || tm.tm_mon > 11)
    return fmt::format("Invalid date: {}", openssl_reason("unreadable time"));
  // The day is padded with a space to two places and tm_year counts from 1900, so day 5 of tm_year
  // 131 prints as " 5" and 2031.
  return fmt::format("{} {:>2} {:02}:{:02}:{:02} {} +00:00", months[tm.tm_mon], tm.tm_mday, tm.tm_hour, tm.tm_min,
                     tm.tm_sec, tm.tm_year + 1900);
}

// Drives one non-blocking TLS step until it completes or the deadline passes.
template <class Step>
Result<void> drive(SSL* ssl, int fd, Deadline deadline, Step step) {
  while (true) {
    // SSL_get_error also looks at this thread's error queue, so a stale entry would turn a plain
    // "want read" into a failure.
    ERR_clear_error();
    int rc = step();
    if (rc == 1) return {};
    int e = SSL_get_error(ssl, rc);
    short events;
    if (e == SSL_ERROR_WANT_READ)
      events = POLLIN;
    else if (e == SSL_ERROR_WANT_WRITE)
      events = POLLOUT;
    else if (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
      return err(errno ? os_error_text(errno) : std::string("unexpected end of file"));
    else if (e == SSL_ERROR_ZERO_RETURN)
      return err(std::string("unexpected end of file"));
    else
      return err(openssl_reason("handshake failure"));
    // The returned events are not examined: on an error or hang-up poll wakes too, and the
    // repeated step reports what happened.
    pollfd p{fd, events, 0};
    // The wait is worked out again each round, so a server sending small pieces cannot stretch the
    // deadline.
    int n = ::poll(&p, 1, ms_until(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(os_error_text(errno));
    if (n == 0) return err(std::string("timed out"));
  }
}

}  // namespace

Result<CertInfo> describe_certificate(std::string_view der) {
  // d2i_X509 moves the pointer it is given, hence the local copy; der still covers the full input
  // for the hash.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!cert) return err(fmt::format("Failed to parse certificate: {}", openssl_reason("invalid certificate")));
  return CertInfo{http::sha256_hex(der), subject_of(cert.get()), not_after_of(cert.get())};
}

Result<CertInfo> fetch_server_certificate(const std::string& host, std::uint16_t port,
                                          std::chrono::milliseconds within) {
  // Fixed before connecting: if the connect uses 4 of 15 seconds, the handshake has 11 left.
  const Deadline deadline = std::chrono::steady_clock::now() + within;
  // A text that is neither a host name nor an address is refused before any lookup.
  if (!is_valid_host(host)) return err(std::string("invalid server name"));
  auto fd = tcp_connect(host, port, deadline);
  if (!fd) return err(fmt::format("TCP connect failed: {}", fd.error()));

  SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return err(fmt::format("TLS config error: {}", openssl_reason("cannot create context")));
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  // Capture, not judge: the chain, names and dates are not checked here. OpenSSL still
  // verifies the handshake signature against the presented certificate's key.
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
  SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_OFF);
  if (SSL_CTX_set1_sigalgs_list(ctx.get(), kSigalgs) != 1)
    return err(fmt::format("TLS config error: {}", openssl_reason("signature schemes")));
  SslPtr ssl(SSL_new(ctx.get()));
  if (!ssl) return err(fmt::format("TLS config error: {}", openssl_reason("cannot create connection")));
  // The server name extension carries host names only, so addresses go without it. A trailing dot
  // is removed because the extension's form has none: "box.example." is sent as "box.example".
  if (!is_ip_literal(host)) {
    std::string sni = host;
    if (!sni.empty() && sni.back() == '.') sni.pop_back();
    if (SSL_set_tlsext_host_name(ssl.get(), sni.c_str()) != 1)
      return err(fmt::format("TLS config error: {}", openssl_reason("server name")));
  }
  // SSL_set_fd does not take ownership: fd still closes the socket, and being declared before ssl
  // it outlives it.
  if (SSL_set_fd(ssl.get(), fd->get()) != 1) return err(fmt::format("TLS config error: {}", openssl_reason("socket")));
  auto done = drive(ssl.get(), fd->get(), deadline, [&] { return SSL_connect(ssl.get()); });
  if (!done) return err(fmt::format("TLS handshake failed: {}", done.error()));

  // The get1 call adds a reference, which X509Ptr releases.
  X509Ptr cert(SSL_get1_peer_certificate(ssl.get()));
  if (!cert) return err(std::string("no certificate captured"));
  const std::string der = http::certificate_der(cert.get());
  if (der.empty()) return err(fmt::format("Failed to parse certificate: {}", openssl_reason("cannot encode")));
  return describe_certificate(der);
}

}  // namespace tavro::box
