// Which recent boxes answer right now: every host name of every recent box is probed at
// once on its own detached thread, and none is waited for longer than two seconds.
#include "box/box_commands.h"
#include "box/detached_probe.h"
#include "box/host_rules.h"
#include "http/client.h"
#include "http/pin.h"

namespace tavro::box {

bool probe_host(const std::string& host, const std::string& scheme, const std::optional<std::string>& pin,
                std::uint16_t port) {
  if (pin) {
    // Bounded by the probe's own wait so that a silent host cannot keep the thread.
    auto cert = fetch_server_certificate(host, port, kRecentProbeClientTimeout);
    return cert && http::fingerprint_matches(*pin, cert->sha256_hex);
  }
  http::ClientOptions options;
  options.timeout = kRecentProbeClientTimeout;
  http::Client client(std::move(options));
  http::Request req;
  req.url = models_url(scheme, host, port);
  auto response = client.send(std::move(req));
  return response && is_reachable_status(response->status());
}

std::vector<RecentProbe> box_probe_recents(BoxStore& store) {
  const std::vector<BoxRecord> recents = store.recents();
  const auto deadline = std::chrono::steady_clock::now() + kRecentProbeWait;
  // Start every probe first, then collect in recents order against the one deadline.
  std::vector<std::vector<std::shared_future<bool>>> answers(recents.size());
  for (size_t i = 0; i < recents.size(); ++i) {
    const BoxRecord& r = recents[i];
    for (const auto& host : box_host_candidates(r))
      answers[i].push_back(start_detached_probe([host, scheme = r.scheme, pin = r.pinned_cert_sha256, port = r.port] {
        return probe_host(host, scheme, pin, port);
      }));
  }
  std::vector<RecentProbe> out;
  out.reserve(recents.size());
  for (size_t i = 0; i < recents.size(); ++i) {
    bool reachable = false;
    for (const auto& answer : answers[i]) {
      if (answer_by(answer, deadline)) {
        reachable = true;
        break;
      }
    }
    out.push_back({recents[i].host, recents[i].port, reachable});
  }
  return out;
}

}  // namespace tavro::box
