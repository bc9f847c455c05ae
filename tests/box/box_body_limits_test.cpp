// What a box call holds of an answer: JSON answers (records and pass-through) up to 64 MiB,
// error messages up to 64 KiB (the exact edges are the HTTP client's tests). Bodies are a little past each cap, or
// without end; the checks are on the answer, never on timing.
#include <gtest/gtest.h>

#include "box/box_http.h"
#include "box/box_store.h"
#include "box_test_env.h"
#include "core/text.h"
#include "fakebox/fake_box.h"

namespace tavro::box {
namespace {

using fakebox::FakeBox;
using fakebox::Reply;
using namespace ::tavro::testing::matchers;

// `piece` written again and again: chunked without end, or `times` times.
Reply repeated(int status, std::string piece, uint64_t times = Reply::kEndless) {
  Reply r = FakeBox::json(status, std::move(piece));
  r.repeat = times;
  return r;
}

struct Id {
  std::string id;
};
constexpr auto describe(std::type_identity<Id>) {
  return fields::table<Id>("Id", strict::Form::ObjectOrArray, fields::required("id", &Id::id));
}

class BoxBodyLimitsTest : public testing::BoxStoreTest {
 protected:
  void SetUp() override {
    BoxStoreTest::SetUp();
    store->save(testing::record("127.0.0.1", box.port()));
    session->has_session = true;
  }
  Result<Id, CommandError> get_record() { return box_call<Id>(*store, BoxCall{.path = "/v1/echo"}, data_record<Id>()); }
  Result<JsonText, CommandError> get_dynamic() { return box_call_dynamic(*store, BoxCall{.path = "/v1/echo"}); }
  FakeBox box;
};

TEST_F(BoxBodyLimitsTest, JsonAnswersPastTheCapAreUndecodable) {
  const CommandError undecodable{"upstream_error", "Failed to parse response: error decoding response body"};
  const std::vector<std::pair<const char*, Reply>> answers = {
      {"one piece past, announced",
       [] {
         Reply r = repeated(200, std::string(64 << 10, ' '), http::kMaxJsonBodyBytes / (64 << 10) + 1);
         r.sized = true;
         return r;
       }()},
      {"without end", repeated(200, std::string(64 << 10, '['))},
      {"a gigabyte announced",
       [] {
         Reply r = repeated(200, std::string(1 << 20, ' '), 1024);
         r.sized = true;
         return r;
       }()},
  };
  for (const auto& [name, reply] : answers) {
    SCOPED_TRACE(name);
    box.on("GET", "/v1/echo", reply);
    EXPECT_EQ(get_record().error(), undecodable);
    EXPECT_EQ(get_dynamic().error(), undecodable);
  }
}

TEST_F(BoxBodyLimitsTest, ErrorMessagesAreCutAt64KiB) {
  const std::string marker(http::kTruncatedMarker);
  box.on("GET", "/v1/echo", FakeBox::text(500, std::string(http::kMaxMessageBytes, 'e')));
  EXPECT_EQ(get_record().error(), (CommandError{"upstream_error", std::string(http::kMaxMessageBytes, 'e')}));

  box.on("GET", "/v1/echo", FakeBox::text(404, std::string(http::kMaxMessageBytes + 1, 'n')));
  EXPECT_EQ(get_record().error(), (CommandError{"not_found", std::string(http::kMaxMessageBytes, 'n') + marker}));

  box.on("GET", "/v1/echo", repeated(503, "overloaded "));
  auto endless = get_record();
  ASSERT_FALSE(endless);
  EXPECT_THAT(endless, FailsWith("upstream_error", _));
  EXPECT_EQ(endless.error().message.size(), http::kMaxMessageBytes + marker.size());
  EXPECT_EQ(endless.error().message.substr(0, 22), "overloaded overloaded ");
}

}  // namespace
}  // namespace tavro::box
