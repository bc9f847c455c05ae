#pragma once
// Certificate capture: a TLS handshake that accepts whatever certificate the server shows
// (its handshake signature is still verified) and describes that certificate. Nothing but
// the handshake is ever sent. Connect and handshake share one deadline.
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/record_fields.h"
#include "core/result.h"

namespace tavro::box {

// The wait of the certificate commands (fetch, enrol, reconnect) for connect plus handshake.
inline constexpr std::chrono::seconds kCertFetchDeadline{15};

struct CertInfo {
  std::string sha256_hex;  // 64 lower-case hex digits over the DER bytes
  std::string subject;     // first commonName, or "unknown"
  std::string not_after;   // "Mar  5 14:07:09 2031 +00:00"
};

constexpr auto describe(std::type_identity<CertInfo>) {
  using namespace fields;
  using V = CertInfo;
  return table<V>("CertInfo", strict::Form::ObjectOnly, required("sha256_hex", &V::sha256_hex),
                  required("subject", &V::subject), required("not_after", &V::not_after));
}
using fields::to_json;

// Describes a DER certificate; errors: "Failed to parse certificate: {}".
Result<CertInfo> describe_certificate(std::string_view der);

// Errors: "TCP connect failed: {}", "invalid server name", "TLS config error: {}",
// "TLS handshake failed: {}", "no certificate captured", "Failed to parse certificate: {}".
Result<CertInfo> fetch_server_certificate(const std::string& host, std::uint16_t port,
                                          std::chrono::milliseconds within = kCertFetchDeadline);

}  // namespace tavro::box
