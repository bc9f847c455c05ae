// Built with ThreadSanitizer: concurrent token requests near expiry share one refresh.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "auth/refresh.h"
#include "auth_testing.h"
#include "fakebox/fake_box.h"

namespace tavro::auth::testing {
namespace {

using fakebox::FakeBox;

// The fake box takes each refresh token once. A second request with refresh-a would get a 401, and
// one with refresh-1 would hand out access-2, so an extra refresh shows in the returned tokens as
// well as in the request count.
TEST(RefreshUnderTsan, EightThreadsNearExpiryCauseExactlyOneRefresh) {
  FakeBox box;
  // Owned by the handler: it runs on the box's threads.
  struct Tokens {
    std::mutex mu;
    std::map<std::string, bool> valid{{"refresh-a", true}};
    int issued = 0;
  };
  box.on("POST", "/v1/auth/refresh", [tokens = std::make_shared<Tokens>()](const fakebox::Recorded& r) {
    auto token = nlohmann::json::parse(r.body).value("refresh_token", "");
    std::lock_guard<std::mutex> g(tokens->mu);
    fakebox::Reply reply;
    // For a token it has not seen, operator[] inserts false, so unknown and used tokens both get
    // the 401.
    if (!tokens->valid[token]) {
      reply.status = 401;
    } else {
      tokens->valid[token] = false;
      std::string n = std::to_string(++tokens->issued);
      tokens->valid["refresh-" + n] = true;
      reply = FakeBox::json(200, nlohmann::json{{"access_token", "access-" + n},
                                                {"refresh_token", "refresh-" + n},
                                                {"token_type", "Bearer"},
                                                {"expires_in", 3600},
                                                {"user", {{"id", "u"}, {"email", "e"}}}}
                                     .dump());
    }
    // The slow answer keeps the first refresh in flight while the other threads arrive.
    reply.head_delay = std::chrono::milliseconds(300);
    return reply;
  });
  Harness h;
  auto st = h.state(false, std::nullopt, 450, box.url());
  // With 100 seconds left the token has not expired, yet it is close enough to expiry for a
  // refresh.
  st->lock()->current = sample_session(static_cast<std::uint64_t>(h.clock->wall_seconds()) + 100);

  auto tokens = tavro::testing::run_together(8, [st] { return fresh_access_token(*st); });
  ASSERT_TRUE(tokens);
  for (auto& t : *tokens) EXPECT_EQ(t, "access-1");
  EXPECT_EQ(box.requests().size(), 1u);
}

}  // namespace
}  // namespace tavro::auth::testing
