/*
 * Tests token renewal against a fake box over local HTTP: when an exchange is made, what its
 * answer changes in memory, in the session file and in the statistics, and which failures end the
 * session. remote() builds a state whose session has a chosen number of seconds left; at or below
 * the skew, the token step posts the refresh token. A 401 signs the user out, except through
 * auth_refresh(), which only reports it, while the other failures tried here leave the old token
 * in use. RotatingBox stands in where a refresh token must work only once.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "auth/commands.h"
#include "auth/refresh.h"
#include "auth/session_file.h"
#include "auth/startup.h"
#include "auth_testing.h"
#include "box/box_http.h"
#include "box/box_store.h"
#include "fakebox/fake_box.h"

namespace tavro::auth::testing {
namespace {

namespace fs = std::filesystem;
using fakebox::FakeBox;
using fakebox::Recorded;

// The user differs from the sample session's, so a test can see that it was taken from the answer.
// The default lifetime of 3600 s is well above the skew of 450, so the new token counts as fresh.
std::string refresh_answer(const std::string& access, const std::string& refresh, std::uint64_t expires_in = 3600,
                           const char* name = "Renamed") {
  nlohmann::json j{{"access_token", access},
                   {"refresh_token", refresh},
                   {"token_type", "Bearer"},
                   {"expires_in", expires_in},
                   {"user", {{"id", "u-a"}, {"email", "new@example.com"}, {"name", name}}}};
  return j.dump();
}

// A box whose refresh tokens work once each: every success rotates the pair.
struct RotatingBox {
  explicit RotatingBox(std::string first, std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    valid[first] = true;
    box.on("POST", "/v1/auth/refresh", [this, delay](const Recorded& r) {
      // With exceptions off, a body that is not JSON gives a value that is no object, so the token
      // stays empty and is answered with 401.
      auto body = nlohmann::json::parse(r.body, nullptr, false);
      std::string token =
          body.is_object() && body.contains("refresh_token") ? body["refresh_token"].get<std::string>() : "";
      // Guards valid and issued, should requests be handled at the same time.
      std::lock_guard<std::mutex> g(mu);
      fakebox::Reply reply;
      reply.head_delay = delay;
      // A spent token and one never issued get the same 401. Testing count() first keeps unknown
      // tokens out of the map.
      if (!valid.count(token) || !valid[token]) {
        reply.status = 401;
        return reply;
      }
      // The old token is spent before the next is issued: refresh-a gives access-1 and refresh-1,
      // then refresh-1 gives access-2 and refresh-2.
      valid[token] = false;
      ++issued;
      std::string next = "refresh-" + std::to_string(issued);
      valid[next] = true;
      reply = FakeBox::json(200, refresh_answer("access-" + std::to_string(issued), next));
      // The assignment above replaced the whole reply, so the delay has to be set again; otherwise
      // only refusals would be slow.
      reply.head_delay = delay;
      return reply;
    });
  }
  // Its handler uses the members below.
  ~RotatingBox() { box.stop(); }
  // The handler holds this, so a copied box would go on using the original's members.
  RotatingBox(const RotatingBox&) = delete;
  RotatingBox& operator=(const RotatingBox&) = delete;
  // Counts what the box received, refused exchanges included, whereas issued counts only
  // successes.
  size_t refresh_posts() const {
    size_t n = 0;
    for (const auto& r : box.requests()) n += r.path == "/v1/auth/refresh";
    return n;
  }
  FakeBox box;
  std::mutex mu;
  std::map<std::string, bool> valid;
  int issued = 0;
};

class RefreshTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::remove(session_path()); }
  // Puts the session straight into memory, with left seconds to go by the harness clock. Tests
  // that need a session file as well save one themselves.
  std::shared_ptr<AuthState> remote(const std::string& url, std::uint64_t left, std::uint64_t skew = 450) {
    auto st = h.state(false, std::nullopt, skew, url);
    st->lock()->current = sample_session(static_cast<std::uint64_t>(h.clock->wall_seconds()) + left);
    return st;
  }
  bool any_line_contains(const std::string& part) {
    for (const auto& l : h.log->snapshot())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  Harness h;
};

TEST_F(RefreshTest, RotationStoresTheNewPairAndTheUserOfTheAnswer) {
  RotatingBox rb("refresh-a");
  auto st = remote(rb.box.url(), 100);
  auto tok = fresh_access_token(*st);
  ASSERT_TRUE(tok);
  EXPECT_EQ(*tok, "access-1");
  auto reqs = rb.box.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].body, R"({"refresh_token":"refresh-a"})");
  // The refresh token in the body is the only credential sent; the old access token does not go
  // along.
  EXPECT_FALSE(reqs[0].header("authorization"));
  auto saved = load_session_file(h.protector.get());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->refresh_token, "refresh-1");
  EXPECT_EQ(saved->user.email, "new@example.com");
  EXPECT_EQ(auth_current(*st)->user.name, "Renamed");
  // Fresh now: no second exchange.
  EXPECT_EQ(fresh_access_token(*st), "access-1");
  EXPECT_EQ(rb.refresh_posts(), 1u);
  // The trace never carries a token.
  for (const auto& l : h.log->snapshot()) {
    EXPECT_EQ(l.find("access-1"), std::string::npos) << l;
    EXPECT_EQ(l.find("refresh-a"), std::string::npos) << l;
  }
}

// With a skew of 450, a token with 450 s left is exchanged and one with 451 s is not. Both states
// start with refresh-a, which the first one spends, so a needless exchange by the second would be
// refused and could not go unnoticed.
TEST_F(RefreshTest, BoundarySecondRefreshesAndOneMoreDoesNot) {
  RotatingBox rb("refresh-a");
  auto at_skew = remote(rb.box.url(), 450);
  EXPECT_EQ(fresh_access_token(*at_skew), "access-1");
  EXPECT_EQ(rb.refresh_posts(), 1u);
  auto above = remote(rb.box.url(), 451);
  EXPECT_EQ(fresh_access_token(*above), "access-a");
  EXPECT_EQ(rb.refresh_posts(), 1u);
}

TEST_F(RefreshTest, RejectionSignsOutInTheTokenStepButNotInAuthRefresh) {
  FakeBox box;
  box.on("POST", "/v1/auth/refresh", FakeBox::text(401, ""));
  // Gives the sign-out a file to delete. auth_refresh() must leave it alone, so that half comes
  // first.
  ASSERT_TRUE(save_session_file(sample_session(1), h.protector.get()).ok());

  auto st = remote(box.url(), 10);
  auto r = auth_refresh(*st);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), (CommandError{"invalid_refresh", "Invalid or expired refresh token."}));
  EXPECT_TRUE(auth_current(*st));
  EXPECT_TRUE(fs::exists(session_path()));
  EXPECT_TRUE(any_line_contains("Box said: <empty body>"));

  // A locked session is added beside the current one to show that the sign-out clears both.
  st->lock()->locked = sample_session(5, "locked");
  EXPECT_FALSE(fresh_access_token(*st));
  EXPECT_FALSE(auth_current(*st));
  EXPECT_FALSE(auth_is_locked(*st));
  EXPECT_FALSE(fs::exists(session_path()));
  auto stats = st->stats();
  EXPECT_EQ(stats.last_signout_reason, "invalid_refresh: Invalid or expired refresh token.");
  EXPECT_EQ(stats.last_signout_at, static_cast<std::uint64_t>(h.clock->wall_seconds()));
  EXPECT_FALSE(stats.last_refresh_error);  // the token step records only the sign-out
}

TEST_F(RefreshTest, TransientFailuresKeepTheOldToken) {
  struct Case {
    int status;
    std::string body;
    std::string code;
  };
  // The first body is a complete, valid answer, yet only status 200 is accepted, so its tokens
  // must be neither used nor logged. The last one has the right status but no token_type.
  const std::vector<Case> cases = {
      {201, refresh_answer("leak-access", "leak-refresh"), "network_error"},
      {500, "oops", "network_error"},
      {200, R"({"access_token":"x","refresh_token":"y","expires_in":5,"user":{"id":"i","email":"e"}})",
       "network_error"},
  };
  for (const auto& c : cases) {
    FakeBox box;
    box.on("POST", "/v1/auth/refresh", FakeBox::json(c.status, c.body));
    // The file holds another token than memory does, so an unwanted save of the in-memory session
    // would show.
    ASSERT_TRUE(save_session_file(sample_session(1, "file"), h.protector.get()).ok());
    auto st = remote(box.url(), 10);
    // The old token still has 10 s left, so the caller gets it rather than nothing.
    EXPECT_EQ(fresh_access_token(*st), "access-a") << c.status;
    EXPECT_EQ(load_session_file(h.protector.get())->access_token, "access-file");
    auto view = auth_ensure_fresh(*st);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->expires_in, 10u);
    // Recorded by auth_ensure_fresh() above, which also notes failures that do not sign the user
    // out.
    EXPECT_EQ(st->stats().last_refresh_error, c.code);
    EXPECT_EQ(st->stats().refresh_count, 0u);
  }
  EXPECT_FALSE(any_line_contains("leak-access"));
  EXPECT_FALSE(any_line_contains("leak-refresh"));
  EXPECT_TRUE(any_line_contains("refresh unexpected status 201 body="));

  // Relies on nothing listening on port 1 of this machine, so that the connection itself fails.
  auto gone = remote("http://127.0.0.1:1", 10);
  EXPECT_EQ(fresh_access_token(*gone), "access-a");
  auto r = auth_refresh(*gone);
  EXPECT_EQ(r.error(), (CommandError{"network_error", "Failed to connect to authentication server"}));
}

TEST_F(RefreshTest, EnsureFreshCountsAndSignsOutOnRejection) {
  RotatingBox rb("refresh-a");
  auto st = remote(rb.box.url(), 3600);
  auto cached = auth_ensure_fresh(*st);
  ASSERT_TRUE(cached);
  EXPECT_EQ(rb.refresh_posts(), 0u);
  // An expired access token does not end the session: the refresh token can still be exchanged for
  // a new pair.
  h.clock->advance(3600 + 3600);  // expired an hour ago
  EXPECT_EQ(auth_current(*st)->expires_in, 0u);
  auto fresh = auth_ensure_fresh(*st);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->expires_in, 3600u);
  EXPECT_EQ(st->stats().refresh_count, 1u);
  EXPECT_EQ(st->stats().last_refresh_at, static_cast<std::uint64_t>(h.clock->wall_seconds()));

  // The pair was rotated: the old refresh token is now refused.
  st->lock()->current->refresh_token = "refresh-a";
  // Uses up the 3600 s granted by the last exchange, so the next call has to try the spent token.
  h.clock->advance(3600);
  EXPECT_FALSE(auth_ensure_fresh(*st));
  EXPECT_FALSE(auth_current(*st));
  auto snap = to_json(auth_debug_snapshot(*st));
  // Here the rejection is recorded both as a refresh error and as a sign-out, unlike in the token
  // step.
  EXPECT_EQ(snap["last_refresh_error"], "invalid_refresh");
  EXPECT_EQ(snap["last_signout_reason"], "invalid_refresh: Invalid or expired refresh token.");
  EXPECT_EQ(snap["has_session"], false);
}

TEST_F(RefreshTest, DebugSnapshotBeforeAnyRefresh) {
  auto st = h.state();
  // Values not yet known appear as null instead of being left out, so the set of keys stays the
  // same.
  EXPECT_EQ(to_json(auth_debug_snapshot(*st)).dump(),
            R"({"has_session":false,"expires_in":0,"refresh_skew_seconds":450,"last_refresh_at":null,)"
            R"("last_refresh_error_at":null,"last_refresh_error":null,"last_signout_reason":null,)"
            R"("last_signout_at":null,"refresh_count":0,"debug_enabled":true})");
}

TEST_F(RefreshTest, HugeLifetimeSaturates) {
  FakeBox box;
  // The largest 64-bit value: added to the current time with wrapping, it would give an expiry one
  // second ago, and the next call would refresh again.
  box.on("POST", "/v1/auth/refresh", FakeBox::json(200, refresh_answer("a2", "r2", 18446744073709551615ull)));
  auto st = remote(box.url(), 1);
  EXPECT_EQ(fresh_access_token(*st), "a2");
  EXPECT_EQ(st->lock()->current->expires_at_unix, 18446744073709551615ull);
  EXPECT_EQ(fresh_access_token(*st), "a2");  // not instantly expired
  EXPECT_EQ(box.requests().size(), 1u);
}

// Box calls reach the session through the hooks; concurrent callers near expiry share one
// refresh and all see its result.
TEST_F(RefreshTest, EightThreadsNearExpiryCauseExactlyOneRefresh) {
  // The delay keeps the first exchange open while the other threads arrive. Without it they might
  // come after it had finished and prove nothing about sharing. A second post of refresh-a would
  // be refused, since the box takes it only once.
  RotatingBox rb("refresh-a", std::chrono::milliseconds(300));
  auto st = remote(rb.box.url(), 100);
  auto store = box::BoxStore::create();
  store->attach_session(st);
  auto tokens = tavro::testing::run_together(8, [store] { return box::bearer_token(*store); });
  ASSERT_TRUE(tokens);
  for (auto& t : *tokens) {
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t.value(), "access-1");
  }
  EXPECT_EQ(rb.refresh_posts(), 1u);
}

TEST_F(RefreshTest, LockedAtStartUpBoxCallsAreUnauthorizedWithoutARequest) {
  FakeBox box;
  // The route would answer with success, so the refusal below cannot come from the box.
  box.on("GET", "/v1/models", FakeBox::json(200, R"({"data":[]})"));
  setenv("TAVRO_BOX_URL", box.url().c_str(), 1);
  // Plenty of time is left on the saved session, so being locked, not expired, is what stops the
  // call.
  ASSERT_TRUE(
      save_session_file(sample_session(static_cast<std::uint64_t>(h.clock->wall_seconds()) + 9999), h.protector.get())
          .ok());
  auto store = box::BoxStore::create();
  auto st = start(h.protector, store);
  EXPECT_TRUE(auth_is_locked(*st));
  EXPECT_FALSE(auth_current(*st));
  auto r = box::box_send(*store, box::BoxCall{.method = "GET", .path = "/v1/models"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), CommandError::auth_required());
  // Stronger than counting requests: not even a connection was opened.
  EXPECT_EQ(box.connections(), 0);
  // The variable belongs to the whole process and would otherwise carry over into later tests.
  unsetenv("TAVRO_BOX_URL");
}

}  // namespace
}  // namespace tavro::auth::testing
