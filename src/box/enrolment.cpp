/*
 * Fetches a server's certificate for display, and enrols a box when the given fingerprint matches
 * the certificate. Enrolment fetches the certificate anew instead of relying on an earlier fetch,
 * so one that changed in between is refused before anything is stored.
 */
#include <fmt/format.h>

#include "box/box_commands.h"
#include "box/box_http.h"
#include "box/box_store.h"
#include "http/pin.h"

namespace tavro::box {

namespace {
constexpr std::uint16_t kDefaultTlsPort = 443;
}

Result<CertInfo, CommandError> box_fetch_cert(BoxStore& store, const std::string& host,
                                              std::optional<std::uint16_t> port) {
  auto cert = fetch_server_certificate(host, port.value_or(kDefaultTlsPort));
  if (!cert) return err(box_network_error(store, fmt::format("Failed to fetch certificate: {}", cert.error())));
  return std::move(cert).value();
}

Result<BoxView, CommandError> box_enrol(BoxStore& store, const std::string& host, std::optional<std::uint16_t> port,
                                        const std::string& expected_sha256,
                                        const std::optional<std::string>& public_host,
                                        const std::optional<std::string>& name) {
  const std::uint16_t p = port.value_or(kDefaultTlsPort);
  auto cert = fetch_server_certificate(host, p);
  if (!cert) return err(box_network_error(store, fmt::format("Failed to fetch certificate: {}", cert.error())));
  if (!http::fingerprint_matches(expected_sha256, cert->sha256_hex))
    return err(CommandError::bad_request(
        "Certificate fingerprint mismatch. The provided hash does not match the server's certificate."));
  // Stores the caller's fingerprint text, not the computed one, which keeps its letter case. The
  // view is built from what save returns, so a name left out here can still appear from an earlier
  // record.
  BoxRecord record = new_box_record(name, host, p, "https", expected_sha256, public_host);
  return box_view(store.save(std::move(record)));
}

}  // namespace tavro::box
