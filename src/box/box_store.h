#pragma once
// BoxStore: the active box, the recent boxes and the resolved host of box calls, held by
// the application context and shared by `shared_ptr` with every thread that calls the box
// (probe threads and stream readers may outlive the command that started them).
//
//   auto store = box::BoxStore::create();                 // the real connector and clock
//   store->attach_session(auth_state);                     // start-up, once
//   box::BoxRecord saved = store->save(record);            // signs out when the box changes
//   auto models = box::box_call_dynamic(*store, {.path = "/v1/models"});
//
// Tests inject fakes only through BoxStoreDeps (connector, clock, client wait) and attach a SessionLink
// of their own; every store starts empty and reads its files on first use.
//
// Locks: each cache has its own mutex, never two held at once, none held across network
// I/O. File writes are serialised by the writer lock, taken only after any sign-out has
// returned, so the session's lock always comes first.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "box/box_record.h"
#include "box/session_link.h"
#include "core/clock.h"

namespace tavro::box {

inline constexpr size_t kMaxRecents = 5;

// Same pin (ASCII case ignored), or a shared host name with an equal port.
bool same_box(const BoxRecord& a, const BoxRecord& b);
// New record's host/port/scheme; name, pin and public host from the new one when present;
// a ".local" LAN name survives a new LAN name that is not one. A result whose scheme is
// "http" carries no pin: a box must never show as pinned while its calls go out in clear.
BoxRecord merge_box_records(const BoxRecord& old_rec, const BoxRecord& new_rec);
// Builds a record from what the user entered, deriving its LAN and public host names.
BoxRecord new_box_record(std::optional<std::string> name, std::string_view host, std::uint16_t port, std::string scheme,
                         std::optional<std::string> fingerprint, const std::optional<std::string>& public_host);

// What the store reaches outside the process for; empty members mean the real ones.
struct BoxStoreDeps {
  // Connects to host:port and closes at once (the host probe of box calls). Default:
  // probe_tcp. Runs on a detached thread that may outlive the call.
  std::function<bool(const std::string& host, std::uint16_t port)> connect;
  // Ages of the resolved-host cache. Default: the system clock.
  std::shared_ptr<const Clock> clock;
  // The wait of every box call's client (http::ClientOptions::timeout). Default: the client's
  // 15 s. Tests shorten it so that what happens past it shows within a fraction of a second.
  std::optional<std::chrono::milliseconds> client_timeout;
};

class BoxStore : public std::enable_shared_from_this<BoxStore> {
  struct Tag {};

 public:
  static std::shared_ptr<BoxStore> create(BoxStoreDeps deps = {});
  BoxStore(Tag, BoxStoreDeps deps);
  BoxStore(const BoxStore&) = delete;
  BoxStore& operator=(const BoxStore&) = delete;

  // The session whose token box calls carry and which a change of box signs out. Held
  // weakly: without one (or once it is gone) calls have no token and sign-out does nothing.
  void attach_session(std::weak_ptr<SessionLink> session);
  std::weak_ptr<SessionLink> session() const;
  std::optional<std::string> fresh_access_token() const;

  // The active box: from the cache, else read from box.json (a failure leaves the cache
  // empty, so the next call reads the file again).
  std::optional<BoxRecord> active();
  // The recents, loaded once (even when empty) and then served from memory.
  std::vector<BoxRecord> recents();

  // Makes the record the active box and answers it as saved. Another box than the active
  // one ends the session first.
  BoxRecord save(BoxRecord r);
  // Writes box.json and the recents (the record first, at most five) and refreshes the
  // caches. Write failures are ignored: the caches still change.
  void persist(BoxRecord r);
  // Removes every recent with that port and a host name equal to `host` (ASCII case
  // ignored) and answers the remaining recents.
  std::vector<BoxRecord> forget_recent(const std::string& host, std::uint16_t port);
  // Ends the session, forgets the resolved host, removes box.json and empties its cache.
  void clear();

  // Empties the resolved-host cache and starts a new generation, so that a probe begun
  // before this call cannot store its (possibly other box's) host afterwards.
  void forget_resolved_host();

  const BoxStoreDeps& deps() const { return deps_; }

 private:
  friend std::string box_base_url(BoxStore& store);

  void sign_out_locally() const;
  void set_cached_box(std::optional<BoxRecord> r);
  void set_cached_recents(std::vector<BoxRecord> list);

  BoxStoreDeps deps_;

  mutable std::mutex session_mu_;
  std::weak_ptr<SessionLink> session_;

  std::mutex box_mu_;
  std::optional<BoxRecord> box_;

  std::mutex recents_mu_;
  std::optional<std::vector<BoxRecord>> recents_;

  std::mutex writer_mu_;

  struct ResolvedHost {
    std::mutex mu;
    std::optional<std::string> host;
    std::chrono::steady_clock::time_point chosen_at;
    std::uint64_t generation = 0;
  } resolved_;
};

}  // namespace tavro::box
