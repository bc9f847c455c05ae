#include "box/box_store.h"

#include "box/base_url.h"
#include "box/box_files.h"
#include "box/host_rules.h"
#include "box/session_hooks.h"
#include "core/data_dir.h"

namespace tavro::box {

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
  if (m.scheme == "http") m.pinned_cert_sha256.reset();
  return m;
}

BoxRecord new_box_record(std::optional<std::string> name, std::string_view host, std::uint16_t port,
                         std::string scheme, std::optional<std::string> fingerprint,
                         const std::optional<std::string>& public_host) {
  std::string trimmed = trim_host(host);
  std::optional<std::string> lan, pub;
  if (is_lan_host(trimmed)) {
    lan = lan_name_from_box_name(name);
    if (!lan) lan = trimmed;
  } else {
    lan = lan_name_from_box_name(name);
    pub = trimmed;
  }
  if (public_host) {
    std::string p = trim_host(*public_host);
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

void persist_box_record(BoxRecord r) {
  std::lock_guard writer(store_writer_mutex());
  forget_resolved_host();
  (void)write_box_record(r);
  std::vector<BoxRecord> list = read_box_recents();
  std::erase_if(list, [&](const BoxRecord& e) {
    return same_box(e, r) || (eq_ignore_ascii_case(e.host, r.host) && e.port == r.port);
  });
  list.insert(list.begin(), r);
  if (list.size() > kMaxRecents) list.resize(kMaxRecents);
  (void)write_box_recents(list);
  set_cached_recents(std::move(list));
  set_cached_box(std::move(r));
  // Again now that the new box is visible: a probe that read the old box in between must
  // not store its host for the new one.
  forget_resolved_host();
}

BoxRecord save_box_record(BoxRecord r) {
  if (std::optional<BoxRecord> active = load_box_record()) {
    if (same_box(*active, r)) {
      BoxRecord merged = merge_box_records(*active, r);
      persist_box_record(merged);
      return merged;
    }
    // Another box: the session belongs to the old one. The hook takes the session's lock,
    // so it runs before the store-writer lock is taken.
    session_hooks().sign_out_locally();
  } else if (r.pinned_cert_sha256) {
    for (const auto& recent : box_recents_snapshot()) {
      if (recent.pinned_cert_sha256 && eq_ignore_ascii_case(*recent.pinned_cert_sha256, *r.pinned_cert_sha256)) {
        r = merge_box_records(recent, r);
        break;
      }
    }
  }
  persist_box_record(r);
  return r;
}

std::vector<BoxRecord> forget_recent_box(const std::string& host, std::uint16_t port) {
  std::lock_guard writer(store_writer_mutex());
  std::vector<BoxRecord> list = read_box_recents();
  std::erase_if(list, [&](const BoxRecord& e) {
    if (e.port != port) return false;
    for (const auto& h : box_host_candidates(e))
      if (eq_ignore_ascii_case(h, host)) return true;
    return false;
  });
  (void)write_box_recents(list);
  set_cached_recents(list);
  return box_recents_snapshot();
}

void clear_active_box() {
  session_hooks().sign_out_locally();
  std::lock_guard writer(store_writer_mutex());
  forget_resolved_host();
  (void)remove_data_file(kBoxFile);
  set_cached_box(std::nullopt);
  forget_resolved_host();
}

}  // namespace tavro::box
