// Making a box active without enrolment: a typed address (checked by one request) or a
// recent box (checked again, by its certificate when pinned).
#include <fmt/format.h>

#include "box/box_commands.h"
#include "box/box_http.h"
#include "box/box_store.h"
#include "box/host_rules.h"
#include "http/pin.h"
#include "http/status.h"

namespace tavro::box {

namespace {

constexpr std::uint16_t kDefaultPort = 443;

// Sets the timeout and nothing else: no pin is handed over here, which is why box_reconnect
// compares certificates itself for a pinned record.
http::Client plain_client(std::chrono::milliseconds timeout) {
  http::ClientOptions o;
  o.timeout = timeout;
  return http::Client(std::move(o));
}

// GET /v1/models without a token; the answer's body is never read.
Result<std::uint16_t, http::Error> reachability(const http::Client& client, const std::string& scheme,
                                                const std::string& host, std::uint16_t port) {
  http::Request req;
  req.url = models_url(scheme, host, port);
  TAVRO_TRY(const auto response, client.send(std::move(req)));
  return response.status();
}

}  // namespace

// The probe carries no token, so 401 and 403 still show a box that answers and merely wants a
// sign-in. Redirects, 404 and 5xx do not count.
bool is_reachable_status(std::uint16_t s) { return (s >= 200 && s <= 299) || s == 401 || s == 403; }

std::string models_url(const std::string& scheme, const std::string& host, std::uint16_t port) {
  return fmt::format("{}://{}:{}/v1/models", scheme, url_host(host), port);
}

// The record is built first but saved only after the box has answered with an accepted status, so
// a failed check returns before anything is saved. An absent port becomes 443.
Result<BoxView, CommandError> box_manual_add(BoxStore& store, const std::string& host,
                                             std::optional<std::uint16_t> port,
                                             const std::optional<std::string>& public_host,
                                             const std::optional<std::string>& name,
                                             const std::optional<std::string>& scheme_arg) {
  const std::uint16_t p = port.value_or(kDefaultPort);
  // Just the exact text "http" selects plain HTTP; anything else, "HTTP" included, falls back to
  // https.
  const std::string scheme = (scheme_arg && *scheme_arg == "http") ? "http" : "https";
  BoxRecord record = new_box_record(name, host, p, scheme, std::nullopt, public_host);
  const http::Client client = plain_client(kPlainClientTimeout);
  // The address exactly as typed is what gets checked; the record keeps it trimmed.
  auto status = reachability(client, scheme, host, p);
  if (!status) return err(box_network_error(store, fmt::format("Failed to reach box: {}", status.error().text)));
  if (!is_reachable_status(*status))
    return err(
        CommandError::bad_request(fmt::format("Box returned HTTP {} {}", *status, http::reason_phrase(*status))));
  return box_view(store.save(std::move(record)));
}

Result<BoxView, CommandError> box_reconnect(BoxStore& store, const std::string& host, std::uint16_t port) {
  std::optional<BoxRecord> found;
  // Takes the first recent box with this port whose host, LAN host or public host equals the given
  // text, ignoring ASCII case. The record is copied because it is used after the loop has ended.
  for (const auto& r : store.recents()) {
    if (r.port != port) continue;
    for (const auto& h : box_host_candidates(r)) {
      if (eq_ignore_ascii_case(h, host)) {
        found = r;
        break;
      }
    }
    if (found) break;
  }
  if (!found) return err(CommandError::bad_request("That box is not in your recent connections."));

  std::vector<std::string> hosts{host};
  for (const auto& h : box_host_candidates(*found)) {
    bool seen = false;
    for (const auto& e : hosts) seen = seen || eq_ignore_ascii_case(e, h);
    if (!seen) hosts.push_back(h);
  }

  if (found->pinned_cert_sha256) {
    std::optional<CertInfo> cert;
    std::string last_failure;
    // Moves on to the next name only when no certificate could be fetched. The first one obtained
    // decides: if it does not match the pin, the call fails without asking the remaining names.
    for (const auto& h : hosts) {
      auto c = fetch_server_certificate(h, port);
      if (c) {
        cert = std::move(c).value();
        break;
      }
      last_failure = c.error();
    }
    if (!cert) return err(box_network_error(store, fmt::format("Failed to fetch certificate: {}", last_failure)));
    if (!http::fingerprint_matches(*found->pinned_cert_sha256, cert->sha256_hex))
      return err(CommandError::bad_request(
          "Certificate changed since you last connected. Enter the address again to re-trust this box."));
  } else {
    const http::Client client = plain_client(kPlainClientTimeout);
    // An HTTP status from any name outranks a transport failure in the error text, since it proves
    // something answered. If the first name gives 500 and the second times out, the caller reads
    // "Box returned HTTP 500".
    std::optional<std::uint16_t> last_status;
    std::string last_failure;
    bool ok = false;
    for (const auto& h : hosts) {
      auto status = reachability(client, found->scheme, h, port);
      if (!status) {
        last_failure = status.error().text;
      } else if (is_reachable_status(*status)) {
        ok = true;
        break;
      } else {
        last_status = *status;
      }
    }
    if (!ok) {
      if (last_status) return err(CommandError::bad_request(fmt::format("Box returned HTTP {}", *last_status)));
      return err(box_network_error(store, fmt::format("Failed to reach box: {}", last_failure)));
    }
  }
  // Saves the record as it was found, so the name that answered this time does not replace the
  // stored host.
  return box_view(store.save(*found));
}

}  // namespace tavro::box
