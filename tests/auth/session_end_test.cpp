// A page's call belongs to the session it was asked in: one that runs only after that session
// has ended (sign-out, sign-out everywhere, a password change, a refused refresh, the box
// forgotten) and another has begun (another account, or the same one signed in again) never
// goes out with the new session's token, and answers as unauthorized; a stream of it stops when
// it ends. Real HTTP against a fake box with two accounts that answers by the bearer token.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <future>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "auth/commands.h"
#include "auth_testing.h"
#include "box/box_store.h"
#include "chat/chat_testing.h"
#include "chat/stream.h"
#include "chat/stream_registry.h"
#include "core/blocking_pool.h"
#include "fakebox/chat_scripts.h"
#include "fakebox/fake_box.h"
#include "ipc/command_table.h"
#include "ipc/dispatch.h"
#include "support/call_command.h"

namespace tavro::auth::testing {
namespace {

using namespace ::tavro::testing::matchers;
using fakebox::FakeBox;
using nlohmann::json;

// The fake box's two accounts: e-mail, password, access token, the one API key's name.
struct Account {
  std::string email, password, token, key;
};
const Account kAnn{"ann@example.com", "ann-pass", "at-ann", "ann-laptop"};
const Account kBob{"bob@example.com", "bob-pass", "at-bob", "bob-desktop"};

class SessionEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TAVRO_BOX_URL", box.url().c_str(), 1);
    box.on("POST", "/v1/auth/password/verify", [](const fakebox::Recorded& r) {
      const json asked = json::parse(r.body);
      for (const Account* a : {&kAnn, &kBob})
        if (asked["email"] == a->email && asked["password"] == a->password)
          return FakeBox::json(200, json{{"access_token", a->token},
                                         {"refresh_token", "rt-" + a->token},
                                         {"token_type", "Bearer"},
                                         {"expires_in", 3600},
                                         {"user", {{"id", a->email}, {"email", a->email}, {"name", nullptr}}}}
                                        .dump());
      return FakeBox::json(401, "{}");
    });
    box.on("GET", "/v1/me/api-keys", [](const fakebox::Recorded& r) {
      for (const Account* a : {&kAnn, &kBob})
        if (r.header("authorization") == "Bearer " + a->token)
          return FakeBox::json(200, json{{"data",
                                          {{{"id", "k-" + a->token},
                                            {"user_id", a->email},
                                            {"name", a->key},
                                            {"prefix", "tvr_k"},
                                            {"is_active", true},
                                            {"created_at", "2026-11-02T09:00:00Z"},
                                            {"expires_at", nullptr},
                                            {"last_used_at", nullptr}}}}}
                                        .dump());
      return FakeBox::json(401, R"({"error":"unauthorized"})");
    });
    box.on("POST", "/v1/auth/logout", FakeBox::json(200, "{}"));
    box.on("POST", "/v1/auth/logout-all", FakeBox::json(200, "{}"));
    box.on("POST", "/v1/me/password", FakeBox::json(200, "{}"));
    box.on("POST", "/v1/auth/refresh", FakeBox::json(401, R"({"error":"invalid_grant"})"));
    ctx.auth = st;
    ctx.box = box::BoxStore::create();
    ctx.box->attach_session(st);
    // A stream's wait for more of its answer outlasts every wait of these tests: a transfer that
    // ends was ended by its session's end, not by its idle time-out.
    ctx.streams = std::make_shared<chat::StreamRegistry>(std::chrono::seconds(120));
    chat::stop_streams_with_their_sessions(*st, ctx.streams);
    // One worker, which the test keeps busy until it lets the page's call run.
    ctx.pool = std::make_shared<BlockingPool>(BlockingPoolSettings{.max_threads = 1});
  }
  void TearDown() override { unsetenv("TAVRO_BOX_URL"); }

  void sign_in(const Account& a) { ASSERT_TRUE(auth_password_login(*st, a.email, a.password).ok()); }

  // Every way the signed-in session ends.
  std::vector<std::pair<std::string, std::function<void()>>> session_ends() {
    return {
        {"sign-out", [this] { ASSERT_TRUE(auth_logout(*st, false).ok()); }},
        {"sign-out everywhere", [this] { ASSERT_TRUE(auth_logout(*st, true).ok()); }},
        {"password change", [this] { ASSERT_TRUE(auth_change_password(*st, kAnn.password, "new").ok()); }},
        {"a refused refresh",
         [this] {
           h.clock->advance(3300);  // inside the refresh skew
           ASSERT_FALSE(st->fresh_access_token());
         }},
        {"the box forgotten", [this] { ctx.box->clear(); }},
    };
  }

  // Signs Ann in and starts a chat stream of hers recorded into `events`, whose box sends her
  // first event (kAnnsFirst as the page gets it), then `rest` once `gate` opens. Its id in `id`,
  // once the first event has come.
  void start_anns_stream(const std::string& rest, const std::shared_ptr<fakebox::Gate>& gate,
                         const std::shared_ptr<chat::testing::Events>& events, std::string& id) {
    box.on("POST", "/v1/chat/threads/t1/messages",
           FakeBox::sse({{fakebox::sse_event("stream", R"({"content":"Ann's first"})")}, {rest, {}, {}, gate}}));
    sign_in(kAnn);
    auto started = chat::chat_stream_start(*ctx.box, ctx.streams, {.thread_id = "t1", .content = "hi"},
                                           chat::testing::record_into(events));
    ASSERT_TRUE(started) << started.error().message;
    id = *started;
    ASSERT_TRUE(events->wait_count(1));
  }
  static constexpr const char* kAnnsFirst = R"({"content":"Ann's first","type":"stream"})";

  // The API keys the box gave `a`'s session, asked under it.
  std::vector<fakebox::Recorded> key_reads() const {
    std::vector<fakebox::Recorded> out;
    for (auto& r : box.requests())
      if (r.path == "/v1/me/api-keys") out.push_back(r);
    return out;
  }

  FakeBox box;
  Harness h;
  std::shared_ptr<AuthState> st = h.state(false, std::nullopt, 450, box.url());
  ipc::CommandTable table = ipc::build_command_table();
  ipc::AppContext ctx;
};

TEST_F(SessionEnd, ACallAskedInAnEndedSessionNeverCarriesTheNextOnesToken) {
  for (const auto& [how, end] : session_ends())
    for (const Account* next : {&kBob, &kAnn}) {
      SCOPED_TRACE(how + ", then " + next->email);
      const std::size_t reads_before = key_reads().size();
      sign_in(kAnn);
      // The worker is held, so the page's call waits in the queue past the session's end.
      std::promise<void> gate;
      ctx.pool->submit([held = gate.get_future().share()] { held.wait(); });
      std::promise<ipc::Reply> answer;
      auto answered = answer.get_future();
      ASSERT_TRUE(ipc::dispatch_command(table, ctx,
                                        ipc::Invocation{"account_list_api_keys", json::object(),
                                                        [&](ipc::Reply r) { answer.set_value(std::move(r)); }}));
      end();
      sign_in(*next);
      gate.set_value();
      ASSERT_EQ(answered.wait_for(tavro::testing::kAnswerWait), std::future_status::ready);
      EXPECT_THAT(answered.get(), FailsWith("unauthorized", "Authentication required"));
      const auto reads = key_reads();
      ASSERT_EQ(reads.size(), reads_before) << "asked with " << reads.back().header("authorization").value_or("");
      // The session now signed in reads its own.
      auto own = tavro::testing::call_command(table, ctx, "account_list_api_keys");
      ASSERT_TRUE(own.ok) << own.json;
      EXPECT_NE(own.json.find(next->key), std::string::npos) << own.json;
      ASSERT_TRUE(auth_logout(*st, false).ok());
    }
}

TEST_F(SessionEnd, AStreamOfAnEndedSessionStopsAndReachesNobody) {
  // The answer's first piece, then the rest once the test lets it go.
  auto rest = std::make_shared<fakebox::Gate>();
  auto events = std::make_shared<chat::testing::Events>();
  std::string id;
  ASSERT_NO_FATAL_FAILURE(start_anns_stream(
      fakebox::sse_event("stream", R"({"content":"Ann's rest"})") + "event: end\ndata: {}\n\n", rest, events, id));
  ASSERT_TRUE(auth_logout(*st, true).ok());
  sign_in(kBob);
  rest->open();
  ASSERT_TRUE(events->wait_ended()) << "the stream did not end";
  EXPECT_EQ(events->texts(), std::vector<std::string>{kAnnsFirst});
  EXPECT_FALSE(ctx.streams->contains(id));
}

// A stream whose box has sent its first event and then says nothing is stopped when its
// session ends, however it ends: the box sees the connection closed while it still holds the
// rest, and the page gets nothing more, not even a last word.
TEST_F(SessionEnd, AStreamSilentAtItsSessionsEndIsStoppedAtOnce) {
  for (const auto& [how, end] : session_ends()) {
    SCOPED_TRACE(how);
    auto rest = std::make_shared<fakebox::Gate>(std::chrono::seconds(120));
    auto events = std::make_shared<chat::testing::Events>();
    std::string id;
    ASSERT_NO_FATAL_FAILURE(start_anns_stream("event: end\ndata: {}\n\n", rest, events, id));
    ASSERT_TRUE(rest->wait_reached());
    end();
    ASSERT_TRUE(rest->wait_abandoned(1, std::chrono::seconds(30))) << "the transfer is still open";
    ASSERT_TRUE(events->wait_ended()) << "the stream did not end";
    EXPECT_EQ(events->texts(), std::vector<std::string>{kAnnsFirst});
    EXPECT_FALSE(ctx.streams->contains(id));
    EXPECT_FALSE(rest->overdue());
  }
}

// A session that ends after a stream has taken its token and before the stream is listed finds
// nothing of it to stop: the start sees the end itself, answers as unauthorized and keeps no
// entry, and neither the box nor the page ever hears of the stream.
TEST_F(SessionEnd, AStreamListedAfterItsSessionEndedIsStoppedAtStart) {
  box.on("POST", "/v1/chat/threads/t1/messages", FakeBox::sse({{"event: end\ndata: {}\n\n"}}));
  for (const auto& [how, end] : session_ends()) {
    SCOPED_TRACE(how);
    sign_in(kAnn);
    auto events = std::make_shared<chat::testing::Events>();
    // The end comes from another thread, as the page's sign-out would.
    const chat::StartHold hold{.before_listing = [&end = end] { std::async(std::launch::async, end).get(); }};
    auto started = chat::chat_stream_start(*ctx.box, ctx.streams, {.thread_id = "t1", .content = "hi"},
                                           chat::testing::record_into(events), hold);
    EXPECT_EQ(started ? "started" : started.error().code, "unauthorized");
    EXPECT_EQ(ctx.streams->size(), 0u);
    EXPECT_TRUE(events->ended()) << "the stream's channel is still held";
    EXPECT_TRUE(events->texts().empty());
  }
  for (auto& r : box.requests())
    EXPECT_NE(r.path, "/v1/chat/threads/t1/messages") << r.header("authorization").value_or("");
}

}  // namespace
}  // namespace tavro::auth::testing
