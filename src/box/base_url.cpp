#include "box/base_url.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fcntl.h>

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

struct ResolvedHostCache {
  std::mutex mu;
  std::optional<std::string> host;
  std::chrono::steady_clock::time_point chosen_at;
  std::uint64_t generation = 0;
};

ResolvedHostCache& cache() {
  static ResolvedHostCache* c = new ResolvedHostCache;  // leaked: probe threads outlive main
  return *c;
}

struct Seams {
  std::mutex mu;
  HostProbeSeams s;
};

Seams& seams() {
  static Seams* s = new Seams;
  return *s;
}

std::chrono::steady_clock::time_point now() {
  const Clock* clock;
  {
    std::lock_guard lock(seams().mu);
    clock = seams().s.clock;
  }
  return (clock ? *clock : Clock::system()).mono();
}

std::function<bool(const std::string&, std::uint16_t)> connector() {
  std::lock_guard lock(seams().mu);
  if (seams().s.connect) return seams().s.connect;
  return [](const std::string& h, std::uint16_t p) { return probe_tcp(h, p); };
}

// Probes one candidate on a detached thread and waits at most 1.2 s for its answer.
bool probe_with_wait(const std::string& host, std::uint16_t port) {
  auto connect = connector();
  auto answer = start_detached_probe([connect, host, port] { return connect(host, port); });
  return answer_by(answer, std::chrono::steady_clock::now() + kHostProbeWait);
}

}  // namespace

void set_host_probe_seams(HostProbeSeams s) {
  std::lock_guard lock(seams().mu);
  seams().s = std::move(s);
}

void forget_resolved_host() {
  ResolvedHostCache& c = cache();
  std::lock_guard lock(c.mu);
  c.host.reset();
  ++c.generation;
}

std::vector<std::string> probe_candidates(const BoxRecord& r) {
  std::vector<std::string> out;
  auto push = [&](const std::string& h) {
    if (is_valid_host(trim_host(h))) push_unique_host(out, h);
  };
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

std::string box_base_url() {
  // The generation is read before the record: a save or clear that lands in between bumps
  // it after changing the record, so this probe's result is then not stored.
  std::uint64_t generation;
  {
    std::lock_guard lock(cache().mu);
    generation = cache().generation;
  }
  std::optional<BoxRecord> rec = load_box_record();
  if (!rec) {
    const char* env = std::getenv("TAVRO_BOX_URL");
    if (env && is_valid_utf8(env)) return env;
    return kDefaultBaseUrl;
  }
  std::string chosen;
  bool cacheable = true;
  if (!load_box_record()) {
    chosen = rec->host;
    cacheable = false;
  } else {
    std::optional<std::string> cached;
    {
      std::lock_guard lock(cache().mu);
      if (cache().host && now() - cache().chosen_at < kResolvedHostTtl) cached = cache().host;
    }
    if (cached) {
      chosen = *cached;
      cacheable = false;
    } else {
      std::vector<std::string> candidates = probe_candidates(*rec);
      bool found = false;
      for (const auto& c : candidates) {
        if (probe_with_wait(c, rec->port)) {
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
          chosen = candidates.front();
        }
      }
    }
  }
  if (cacheable && !is_private_ip(chosen)) {
    std::lock_guard lock(cache().mu);
    if (cache().generation == generation) {
      cache().host = chosen;
      cache().chosen_at = now();
    }
  }
  return fmt::format("{}://{}:{}", rec->scheme, url_host(chosen), rec->port);
}

}  // namespace tavro::box
