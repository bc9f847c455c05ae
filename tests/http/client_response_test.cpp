// Answers as the client hands them out: statuses and phrases, headers, whole bodies, and the
// redirect rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakebox/fake_box.h"
#include "fakebox/raw_server.h"
#include "http/client.h"
#include "http/status.h"

namespace tavro::http {
namespace {

using fakebox::FakeBox;
using fakebox::RawServer;
using fakebox::Reply;
using testing::HasSubstr;

// The Client is a temporary that is gone when this returns, so each call starts with a fresh one
// and the Response must stay readable without it: the tests below read bodies afterwards.
Result<Response, Error> get(const std::string& url, std::optional<std::string> bearer = std::nullopt) {
  Request r;
  r.url = url;
  r.bearer = std::move(bearer);
  return Client().send(std::move(r));
}

TEST(HttpResponse, ReasonPhrases) {
  // The last three rows have no assigned phrase, so they must give the placeholder text rather
  // than an empty string or the phrase of a neighbouring code.
  const std::vector<std::pair<uint16_t, std::string_view>> table = {
      {200, "OK"},
      {204, "No Content"},
      {304, "Not Modified"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {404, "Not Found"},
      {429, "Too Many Requests"},
      {503, "Service Unavailable"},
      {599, "<unknown status code>"},
      {0, "<unknown status code>"},
      {299, "<unknown status code>"},
  };
  for (const auto& [status, phrase] : table) EXPECT_EQ(reason_phrase(status), phrase) << status;
}

TEST(HttpResponse, StatusesAndBodiesComeBackAsSent) {
  FakeBox box;
  // Each status gets a path of its own, such as /s404, so the answers cannot be mixed up. The
  // two-space body of the 404 must come back untrimmed.
  const std::vector<std::pair<int, std::string>> cases = {
      {200, R"({"data":{}})"}, {204, ""}, {401, ""}, {402, "pay"}, {404, "  "}, {500, "boom"}, {304, ""},
  };
  for (const auto& [status, body] : cases) {
    box.on("GET", "/s" + std::to_string(status), FakeBox::text(status, body));
  }
  for (const auto& [status, body] : cases) {
    SCOPED_TRACE(status);
    auto res = get(box.url() + "/s" + std::to_string(status));
    // An error status is still an ok() Result: a 500 arrives as a Response, and Error is kept for
    // requests or reads that failed.
    ASSERT_TRUE(res.ok()) << res.error().display();
    EXPECT_EQ(res->status(), status);
    EXPECT_EQ(res->success(), status >= 200 && status < 300);
    EXPECT_EQ(*res->body(), body);
  }
}

TEST(HttpResponse, OddStatusAndInvalidUtf8FromARawServer) {
  // Content-Length plus two spellings of one name make three stored headers. Lookup ignores case
  // and gives the first value, "a". In the four-byte body, 0xff and 0xfe are each invalid UTF-8,
  // so text() replaces each with U+FFFD, the bytes EF BF BD.
  RawServer raw({{"HTTP/1.1 599 Whatever\r\nContent-Length: 4\r\nX-Thing: a\r\nx-thing: b\r\n\r\nab\xff\xfe"}});
  auto res = get(raw.url() + "/x");
  ASSERT_TRUE(res.ok()) << res.error().display();
  EXPECT_EQ(res->status(), 599);
  EXPECT_EQ(reason_phrase(res->status()), "<unknown status code>");
  EXPECT_EQ(res->header("X-THING"), "a");
  EXPECT_EQ(res->headers().size(), 3u);
  EXPECT_EQ(*res->text(), "ab\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(HttpResponse, HeadersOfTheFinalAnswerOnly) {
  // The interim 100 answer and the real one arrive in a single write. The client must skip the
  // first head and drop its headers, or x-early would show up beside x-late.
  RawServer raw(
      {{"HTTP/1.1 100 Continue\r\nX-Early: 1\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Late: 2\r\n\r\nok"}});
  auto res = get(raw.url() + "/x");
  ASSERT_TRUE(res.ok()) << res.error().display();
  EXPECT_EQ(res->status(), 200);
  EXPECT_EQ(res->header("x-early"), std::nullopt);
  EXPECT_EQ(res->header("x-late"), "2");
}

TEST(HttpResponse, BrokenOffBodyIsAReadError) {
  FakeBox box;
  Reply cut = FakeBox::text(200, "partial");
  // The head arrives whole before the break, so send() succeeds and the failure surfaces only when
  // body() reads on.
  cut.end = Reply::End::Break;
  box.on("GET", "/cut", cut);
  auto res = get(box.url() + "/cut");
  ASSERT_TRUE(res.ok());
  auto body = res->body();
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error().kind, Error::Kind::Body);
  EXPECT_EQ(body.error().text, "error reading a body from connection");
  EXPECT_FALSE(body.error().cause.empty());
}

TEST(HttpResponse, RedirectsFollowedWithinTheHost) {
  FakeBox box;
  Reply moved = FakeBox::text(302, "");
  // A Location without scheme or host is resolved against the URL just requested, so this stays on
  // the same box and the bearer token goes along.
  moved.headers = {{"Location", "/v1/new"}};
  box.on("POST", "/v1/old", moved);
  box.on("GET", "/v1/new", FakeBox::json(200, R"({"data":"here"})"));
  Request r;
  r.method = "POST";
  r.url = box.url() + "/v1/old";
  r.bearer = "tok";
  r.body = JsonBody{"{}"};
  auto res = Client().send(r);
  ASSERT_TRUE(res.ok()) << res.error().display();
  EXPECT_EQ(res->status(), 200);
  // The 302's own headers must not leak into the final response.
  EXPECT_EQ(res->header("location"), std::nullopt);
  EXPECT_EQ(*res->body(), R"({"data":"here"})");
  auto all = box.requests();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].method, "GET");  // a 302 turns a POST into a GET
  EXPECT_EQ(all[1].header("authorization"), "Bearer tok");
}

TEST(HttpResponse, AuthorizationNeverFollowsToAnotherHost) {
  FakeBox first;
  FakeBox second;
  second.on("GET", "/landed", FakeBox::text(200, "ok"));
  Reply away = FakeBox::text(307, "");
  // The target is spelled localhost with the second box's port, so it counts as another host. The
  // redirect itself is still followed; only the Authorization header is left out.
  away.headers = {{"Location", "http://localhost:" + std::to_string(second.port()) + "/landed"}};
  first.on("GET", "/go", away);
  auto res = get(first.url() + "/go", "secret");
  ASSERT_TRUE(res.ok()) << res.error().display();
  EXPECT_EQ(*res->body(), "ok");
  ASSERT_EQ(second.requests().size(), 1u);
  EXPECT_EQ(second.requests()[0].header("authorization"), std::nullopt);
}

TEST(HttpResponse, HttpsNeverRedirectsToHttp) {
  FakeBox plain;
  plain.on("GET", "/landed", FakeBox::text(200, "bare"));
  FakeBox tls({.tls = true});
  Reply down = FakeBox::text(301, "");
  down.headers = {{"Location", plain.url() + "/landed"}};
  tls.on("GET", "/go", down);
  Request r;
  r.url = tls.url() + "/go";
  r.bearer = "secret";
  ClientOptions pinned;
  // Pinning the box's own certificate lets the first handshake succeed, so the failure below comes
  // from the redirect and not from TLS.
  pinned.tls.pin_sha256_hex = tls.cert().sha256_hex;
  auto res = Client(pinned).send(r);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind, Error::Kind::Send);
  EXPECT_THAT(res.error().cause, HasSubstr("https to http"));
  // Nothing may reach the plain box, not even a request without the token.
  EXPECT_TRUE(plain.requests().empty());
}

TEST(HttpResponse, RedirectsOnlyToHttpAndBounded) {
  FakeBox box;
  Reply ftp = FakeBox::text(302, "");
  ftp.headers = {{"Location", "ftp://127.0.0.1/x"}};
  box.on("GET", "/ftp", ftp);
  Reply loop = FakeBox::text(302, "");
  // This answer points back at its own path, so only the client's limit on redirects ends the
  // chain.
  loop.headers = {{"Location", "/loop"}};
  box.on("GET", "/loop", loop);
  for (const char* path : {"/ftp", "/loop"}) {
    SCOPED_TRACE(path);
    auto res = get(box.url() + path);
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().kind, Error::Kind::Send);
  }
  // One request goes to /ftp, which leaves room for twelve to /loop: the first one and the
  // redirects followed after it.
  EXPECT_LE(box.requests().size(), 13u);
}

}  // namespace
}  // namespace tavro::http
