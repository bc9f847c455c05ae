/*
 * Picks the host that box calls go to and builds the base URL from it. Candidates are probed one
 * after another, and the first to connect wins. Threads share the choice through the store's
 * resolved_ cache; its mutex is not held while probing, so a slow network does not keep others
 * waiting for the lock.
 */
#include "box/base_url.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "box/box_files.h"
#include "box/detached_probe.h"
#include "box/host_rules.h"
#include "box/tcp_connect.h"
#include "core/text.h"

namespace tavro::box {

namespace {

// Probes one candidate on a detached thread and waits at most 1.2 s for its answer.
// The thread holds the store: its connector may outlive the call.
bool probe_with_wait(const std::shared_ptr<BoxStore>& store, const std::string& host, std::uint16_t port) {
  auto answer = start_detached_probe([store, host, port] { return store->deps().connect(host, port); });
  return answer_by(answer, std::chrono::steady_clock::now() + kHostProbeWait);
}

}  // namespace

std::vector<std::string> probe_candidates(const BoxRecord& r) {
  std::vector<std::string> out;
  auto push = [&](const std::string& h) {
    if (is_valid_host(trim_host(h))) push_unique_host(out, h);
  };
  // One name can pass several of these tests; the unique push keeps it from being probed twice,
  // and the order of these lines is the order of preference.
  if (r.lan_host && is_local_name(*r.lan_host)) push(*r.lan_host);
  if (is_local_name(r.host)) push(r.host);
  if (auto derived = lan_name_from_box_name(r.name)) push(*derived);
  if (r.public_host) push(*r.public_host);
  if (!is_lan_host(r.host)) push(r.host);
  if (r.lan_host && is_private_ip(*r.lan_host)) push(*r.lan_host);
  if (is_private_ip(r.host)) push(r.host);
  return out;
}

bool probe_tcp(const std::string& host, std::uint16_t port) {
  if (!is_valid_host(host)) return false;
  auto fd = tcp_connect(host, port, std::chrono::steady_clock::now() + kHostProbeWait, /*first_address_only=*/true);
  return fd.ok();
}

std::string box_base_url(BoxStore& store) {
  auto& cache = store.resolved_;
  auto now = [&] { return store.deps().clock->mono(); };
  // The generation is read before the record: a save or clear that lands in between bumps
  // it after changing the record, so this probe's result is then not stored.
  std::uint64_t generation;
  {
    std::lock_guard lock(cache.mu);
    generation = cache.generation;
  }
  std::optional<BoxRecord> rec = store.active();
  if (!rec) {
    const char* env = std::getenv("TAVRO_BOX_URL");
    if (env && is_valid_utf8(env)) return env;
    return kDefaultBaseUrl;
  }
  std::string chosen;
  bool cacheable = true;
  std::optional<std::string> cached;
  {
    std::lock_guard lock(cache.mu);
    // The comparison is strict: a host chosen at 100 s is reused at 114 s and probed again at 115
    // s.
    if (cache.host && now() - cache.chosen_at < kResolvedHostTtl) cached = cache.host;
  }
  if (cached) {
    chosen = *cached;
    // A reused host is not written back; that would renew chosen_at on each call, and steady
    // traffic would keep the entry from expiring.
    cacheable = false;
  } else {
    std::vector<std::string> candidates = probe_candidates(*rec);
    const std::shared_ptr<BoxStore> self = store.shared_from_this();
    bool found = false;
    for (const auto& c : candidates) {
      if (probe_with_wait(self, c, rec->port)) {
        chosen = c;
        found = true;
        break;
      }
    }
    if (!found) {
      if (candidates.empty()) {
        chosen = rec->host;
        cacheable = false;
      } else {
        // Nothing connected, so the most preferred name is used anyway. Unless private it is
        // cached too, which spares the next calls the full wait, up to 3.6 s for three candidates.
        chosen = candidates.front();
      }
    }
  }
  if (cacheable && !is_private_ip(chosen)) {
    std::lock_guard lock(cache.mu);
    // Compared under the same lock as the write, so the generation cannot change between the two.
    if (cache.generation == generation) {
      cache.host = chosen;
      cache.chosen_at = now();
    }
  }
  return fmt::format("{}://{}:{}", rec->scheme, url_host(chosen), rec->port);
}

}  // namespace tavro::box
