/*
 * Builds AuthState objects for tests from the fake clock, in-memory keyring and captured log of a
 * harness. state() goes through deps(), which chooses the route to the server: an empty address
 * gives a new box store, any other a fixed URL with a default HTTP client.
 */
#include "auth_testing.h"

#include "auth/box_link.h"
#include "box/box_store.h"

namespace tavro::auth::testing {

Result<std::string> MemoryKeyStore::key(bool create) {
  if (!available_) return err("Cannot autolaunch D-Bus without X11 $DISPLAY");
  if (key_.empty()) {
    if (!create) return err("no key");
    // The key is the same in each store, so a session sealed through one harness can be opened
    // through another.
    key_ = std::string(32, '\x5a');
  }
  return key_;
}

AuthDeps Harness::deps(std::uint64_t skew, std::string base_url) {
  AuthDeps d;
  d.clock = clock;
  d.protector = protector;
  // The callback holds its own shared pointer, so the captured lines stay valid even if the
  // harness goes first.
  auto sink = log;
  d.log = [sink](std::string_view line) {
    std::lock_guard<std::mutex> g(sink->mu);
    sink->lines.emplace_back(line);
  };
  d.skew = skew;
  d.debug = true;
  if (base_url.empty()) {
    use_box_store(d, box::BoxStore::create());
  } else {
    d.http_client = []() -> Result<http::Client> { return http::Client(http::ClientOptions{}); };
    d.base_url = [base_url] { return base_url; };
  }
  return d;
}

std::shared_ptr<AuthState> Harness::state(bool mock, std::optional<Session> locked, std::uint64_t skew,
                                          std::string base_url) {
  return std::make_shared<AuthState>(mock, std::move(locked), deps(skew, std::move(base_url)));
}

Session sample_session(std::uint64_t expires_at, std::string tag) {
  return Session{"access-" + tag, "refresh-" + tag, UserInfo{"u-" + tag, tag + "@example.com", "Ann " + tag},
                 expires_at};
}

std::string data_dir() { return tavro::testing::data_dir().string(); }
std::string session_path() { return data_dir() + "/session.json"; }

}  // namespace tavro::auth::testing
