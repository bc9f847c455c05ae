/*
 * Decides when two records mean the same box, merges them, and keeps the active box and the
 * recents in memory in front of their files. Readers fill a cache on first use; save chooses
 * between merging and signing out, then persist rewrites both files and both caches under the
 * writer lock. Cache locks are taken one at a time inside the writer lock, so code holding a cache
 * lock must not call persist, forget_recent or clear.
 */
#include "box/box_store.h"

#include "box/base_url.h"
#include "box/box_files.h"
#include "box/host_rules.h"
#include "core/data_dir.h"

namespace tavro::box {

// Equal pins settle it whatever the hosts and ports. Different pins do not rule a match out: the
// host names then decide, and the first shared name gives the answer because the ports are the
// same for every pair.
bool same_box(const BoxRecord& a, const BoxRecord& b) {
  if (a.pinned_cert_sha256 && b.pinned_cert_sha256 &&
      eq_ignore_ascii_case(*a.pinned_cert_sha256, *b.pinned_cert_sha256))
    return true;
  for (const auto& x : box_host_candidates(a))
    for (const auto& y : box_host_candidates(b))
      if (eq_ignore_ascii_case(x, y)) return a.port == b.port;
  return false;
}

BoxRecord merge_box_records(const BoxRecord& o, const BoxRecord& n) {
  BoxRecord m;
  m.host = n.host;
  m.port = n.port;
  m.scheme = n.scheme;
  m.name = n.name ? n.name : o.name;
  m.pinned_cert_sha256 = n.pinned_cert_sha256 ? n.pinned_cert_sha256 : o.pinned_cert_sha256;
  m.public_host = n.public_host ? n.public_host : o.public_host;
  if (o.lan_host && n.lan_host)
    m.lan_host = (is_local_name(*o.lan_host) && !is_local_name(*n.lan_host)) ? o.lan_host : n.lan_host;
  else
    m.lan_host = n.lan_host ? n.lan_host : o.lan_host;
  // Must follow the pin choice above, which may have just carried over the old record's pin.
  if (m.scheme == "http") m.pinned_cert_sha256.reset();
  return m;
}

BoxRecord new_box_record(std::optional<std::string> name, std::string_view host, std::uint16_t port, std::string scheme,
                         std::optional<std::string> fingerprint, const std::optional<std::string>& public_host) {
  std::string trimmed = trim_host(host);
  std::optional<std::string> lan, pub;
  // A LAN name derived from the box name goes before the typed host. A host outside the LAN
  // becomes the public name, and the LAN name may then stay empty.
  if (is_lan_host(trimmed)) {
    lan = lan_name_from_box_name(name);
    if (!lan) lan = trimmed;
  } else {
    lan = lan_name_from_box_name(name);
    pub = trimmed;
  }
  if (public_host) {
    std::string p = trim_host(*public_host);
    // A blank or LAN value is ignored here, leaving the public name the host gave.
    if (!p.empty() && !is_lan_host(p)) pub = std::move(p);
  }
  BoxRecord r;
  r.name = std::move(name);
  r.host = std::move(trimmed);
  r.port = port;
  r.scheme = std::move(scheme);
  r.pinned_cert_sha256 = std::move(fingerprint);
  r.lan_host = std::move(lan);
  r.public_host = std::move(pub);
  return r;
}

std::shared_ptr<BoxStore> BoxStore::create(BoxStoreDeps deps) {
  return std::make_shared<BoxStore>(Tag{}, std::move(deps));
}

// Fills in the connector and the clock so that later code can call them without a check.
BoxStore::BoxStore(Tag, BoxStoreDeps deps) : deps_(std::move(deps)) {
  if (!deps_.connect) deps_.connect = [](const std::string& h, std::uint16_t p) { return probe_tcp(h, p); };
  // The system clock lives for the whole process: not owned.
  if (!deps_.clock) deps_.clock = std::shared_ptr<const Clock>(&Clock::system(), [](const Clock*) {});
}

void BoxStore::attach_session(std::weak_ptr<SessionLink> session) {
  std::lock_guard lock(session_mu_);
  session_ = std::move(session);
}

std::weak_ptr<SessionLink> BoxStore::session() const {
  std::lock_guard lock(session_mu_);
  return session_;
}

std::optional<std::string> BoxStore::fresh_access_token() const {
  std::shared_ptr<SessionLink> s;
  {
    // The lock covers only the step from weak to shared pointer. The session is called after it is
    // released, so session_mu_ is never held while the session takes its own lock.
    std::lock_guard lock(session_mu_);
    s = session_.lock();
  }
  return s ? s->fresh_access_token() : std::nullopt;
}

void BoxStore::sign_out_locally() const {
  std::shared_ptr<SessionLink> s;
  {
    std::lock_guard lock(session_mu_);
    s = session_.lock();
  }
  if (s) s->sign_out_locally();
}

std::optional<BoxRecord> BoxStore::active() {
  std::lock_guard lock(box_mu_);
  if (!box_) box_ = read_box_file();
  return box_;
}

std::vector<BoxRecord> BoxStore::recents() {
  std::lock_guard lock(recents_mu_);
  if (!recents_) recents_ = read_recents_file();
  return *recents_;
}

void BoxStore::set_cached_box(std::optional<BoxRecord> r) {
  std::lock_guard lock(box_mu_);
  box_ = std::move(r);
}

void BoxStore::set_cached_recents(std::vector<BoxRecord> list) {
  std::lock_guard lock(recents_mu_);
  recents_ = std::move(list);
}

void BoxStore::persist(BoxRecord r) {
  std::lock_guard writer(writer_mu_);
  forget_resolved_host();
  (void)write_box_file(r);
  std::vector<BoxRecord> list = read_recents_file();
  std::erase_if(list, [&](const BoxRecord& e) {
    return same_box(e, r) || (eq_ignore_ascii_case(e.host, r.host) && e.port == r.port);
  });
  // Older entries of this box are gone by now, so it appears once, in front. With five other boxes
  // the list grows to six and the last one is dropped.
  list.insert(list.begin(), r);
  if (list.size() > kMaxRecents) list.resize(kMaxRecents);
  (void)write_recents_file(list);
  set_cached_recents(std::move(list));
  set_cached_box(std::move(r));
  // Again now that the new box is visible: a probe that read the old box in between must
  // not store its host for the new one.
  forget_resolved_host();
}

BoxRecord BoxStore::save(BoxRecord r) {
  if (std::optional<BoxRecord> current = active()) {
    if (same_box(*current, r)) {
      BoxRecord merged = merge_box_records(*current, r);
      persist(merged);
      return merged;
    }
    // Another box: the session belongs to the old one. Signing out takes the session's
    // lock, so it runs before the writer lock is taken.
    sign_out_locally();
  } else if (r.pinned_cert_sha256) {
    // With no active box, a recent with the same pin lends its name and host names to the new
    // record. A shared host alone is not enough here.
    for (const auto& recent : recents()) {
      if (recent.pinned_cert_sha256 && eq_ignore_ascii_case(*recent.pinned_cert_sha256, *r.pinned_cert_sha256)) {
        r = merge_box_records(recent, r);
        break;
      }
    }
  }
  persist(r);
  return r;
}

// Leaves the active box and the session alone, even when the removed entry is the active box.
std::vector<BoxRecord> BoxStore::forget_recent(const std::string& host, std::uint16_t port) {
  std::lock_guard writer(writer_mu_);
  std::vector<BoxRecord> list = read_recents_file();
  std::erase_if(list, [&](const BoxRecord& e) {
    if (e.port != port) return false;
    for (const auto& h : box_host_candidates(e))
      if (eq_ignore_ascii_case(h, host)) return true;
    return false;
  });
  (void)write_recents_file(list);
  set_cached_recents(list);
  return list;
}

void BoxStore::clear() {
  // Runs before the writer lock for the same reason as in save. The recents are kept.
  sign_out_locally();
  std::lock_guard writer(writer_mu_);
  forget_resolved_host();
  (void)remove_data_file(kBoxFile);
  set_cached_box(std::nullopt);
  forget_resolved_host();
}

void BoxStore::forget_resolved_host() {
  std::lock_guard lock(resolved_.mu);
  resolved_.host.reset();
  // Counts up even when no host was stored, since a probe may still be running.
  ++resolved_.generation;
}

}  // namespace tavro::box
