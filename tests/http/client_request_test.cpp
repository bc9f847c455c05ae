// What goes on the wire, as the fake box records it: methods, bodies, headers, query, paths,
// and the requests that must never be built.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/text.h"
#include "fakebox/fake_box.h"
#include "fakebox/raw_server.h"
#include "http/client.h"
#include "http/query.h"

namespace tavro::http {
namespace {

using fakebox::FakeBox;
using testing::HasSubstr;

Request req(std::string method, std::string url) {
  Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  return r;
}

// Wants a box that has had no request yet: exactly one must be recorded after the call, and that
// one is returned.
fakebox::Recorded send_and_record(FakeBox& box, Request r) {
  auto res = Client().send(std::move(r));
  EXPECT_TRUE(res.ok()) << (res.ok() ? "" : res.error().display());
  if (res.ok()) {
    EXPECT_TRUE(res->body().ok());
  }
  auto all = box.requests();
  EXPECT_EQ(all.size(), 1u);
  // With nothing recorded, an empty record lets the caller's checks fail in the ordinary way,
  // where back() on an empty vector would be undefined.
  return all.empty() ? fakebox::Recorded{} : all.back();
}

TEST(HttpRequest, JsonPostCarriesBodyTypeAndBearer) {
  FakeBox box;
  box.on("POST", "/v1/things", FakeBox::json(201, R"({"data":1})"));
  Request r = req("POST", box.url() + "/v1/things");
  r.bearer = "tok-123";
  r.body = JsonBody{R"({"a":"é"})"};
  r.headers = {{"Accept", "text/event-stream"}, {"X-Tavro-Incognito", "1"}};
  auto rec = send_and_record(box, std::move(r));
  EXPECT_EQ(rec.method, "POST");
  EXPECT_EQ(rec.body, R"({"a":"é"})");
  // The type comes from JsonBody, as the request's own headers name none.
  EXPECT_EQ(rec.header("content-type"), "application/json");
  EXPECT_EQ(rec.header("authorization"), "Bearer tok-123");
  EXPECT_EQ(rec.header("accept"), "text/event-stream");
  // Sent as X-Tavro-Incognito and looked up in lower case: the case of a header name carries no
  // meaning.
  EXPECT_EQ(rec.header("x-tavro-incognito"), "1");
  EXPECT_EQ(rec.header("expect"), std::nullopt);
}

// libcurl by default labels a POST of plain data as a web form, so a missing Content-Type has to
// be checked and not assumed, with each method in turn.
TEST(HttpRequest, EmptyBodiesCarryNoContentType) {
  for (const char* method : {"POST", "PUT", "PATCH", "DELETE", "GET"}) {
    SCOPED_TRACE(method);
    // A new box for each method, since send_and_record expects a single request in it.
    FakeBox box;
    box.on(method, "/x", FakeBox::text(200, "ok"));
    auto rec = send_and_record(box, req(method, box.url() + "/x"));
    EXPECT_EQ(rec.method, method);
    EXPECT_EQ(rec.body, "");
    EXPECT_EQ(rec.header("content-type"), std::nullopt);
    EXPECT_EQ(rec.header("authorization"), std::nullopt);
  }
}

TEST(HttpRequest, BodiesOnOtherMethodsAndRawBytes) {
  FakeBox box;
  box.on("PATCH", "/t", FakeBox::text(200, ""));
  box.on("PUT", "/t", FakeBox::text(200, ""));
  Request patch = req("PATCH", box.url() + "/t");
  patch.body = JsonBody{"{}"};
  ASSERT_TRUE(Client().send(std::move(patch)).ok());
  Request put = req("PUT", box.url() + "/t");
  // The length is given because the first byte is NUL: built from the literal alone, the string
  // would be empty.
  put.body = RawBody{"application/octet-stream", std::string("\0\xff\x01", 3)};
  ASSERT_TRUE(Client().send(std::move(put)).ok());
  // These answers are not read, so the test waits until the box has recorded both requests before
  // it looks at them. The sends run one after the other, which fixes their order.
  ASSERT_TRUE(box.wait_for_requests(2));
  auto all = box.requests();
  EXPECT_EQ(all[0].method, "PATCH");
  EXPECT_EQ(all[0].body, "{}");
  EXPECT_EQ(all[1].method, "PUT");
  EXPECT_EQ(all[1].body, std::string("\0\xff\x01", 3));
  EXPECT_EQ(all[1].header("content-type"), "application/octet-stream");
}

TEST(HttpRequest, MultipartPartsArriveInOrder) {
  FakeBox box;
  box.on("POST", "/v1/uploads", FakeBox::json(200, "{}"));
  Request r = req("POST", box.url() + "/v1/uploads");
  r.body = MultipartBody{{
      {"file", "notes \"q\".txt", "text/plain", "hello\r\nworld"},
      {"thread_id", std::nullopt, "", "t-1"},
      // Over 1 MiB, where curl would otherwise wait for "100 Continue" first.
      {"blob", "b.bin", "application/octet-stream", std::string("\0\x80", 2) + std::string(2 << 20, 'z')},
  }};
  auto rec = send_and_record(box, std::move(r));
  ASSERT_EQ(rec.parts.size(), 3u);
  EXPECT_EQ(rec.parts[0].name, "file");
  EXPECT_EQ(rec.parts[0].content_type, "text/plain");
  EXPECT_EQ(rec.parts[0].bytes, "hello\r\nworld");
  EXPECT_EQ(rec.parts[1].name, "thread_id");
  // A part without a filename is recorded with an empty one.
  EXPECT_EQ(rec.parts[1].filename, "");
  EXPECT_EQ(rec.parts[1].bytes, "t-1");
  EXPECT_EQ(rec.parts[2].bytes, std::string("\0\x80", 2) + std::string(2 << 20, 'z'));
  // The boundary is made up for each request, so only the text before it can be compared.
  EXPECT_THAT(*rec.header("content-type"), HasSubstr("multipart/form-data; boundary="));
  EXPECT_EQ(rec.header("expect"), std::nullopt);
}

TEST(HttpRequest, QueryPairsAreFormEncodedInOrder) {
  FakeBox box;
  box.on("GET", "/v1/chat/threads", FakeBox::json(200, "{}"));
  Request r = req("GET", box.url() + "/v1/chat/threads");
  r.query = {{"q", "a b&c"}, {"cursor", ""}, {"limit", "50"}, {"x", "~é*"}};
  auto rec = send_and_record(box, std::move(r));
  // Form encoding, not path encoding: a space becomes "+", "~" is escaped and "*" is not, and "é"
  // goes as its two UTF-8 bytes. The empty cursor keeps its "=".
  EXPECT_EQ(rec.target, "/v1/chat/threads?q=a+b%26c&cursor=&limit=50&x=%7E%C3%A9*");
}

TEST(HttpRequest, QueryJoinsAnExistingQueryBeforeTheFragment) {
  EXPECT_EQ(with_query("http://h/p", {}), "http://h/p");
  // Pairs put after the "#" would belong to the fragment, which is never sent to a server, so they
  // go in before it, joined with "&" because a query is already there.
  EXPECT_EQ(with_query("http://h/p?a=1#f", {{"b", "2"}}), "http://h/p?a=1&b=2#f");
}

TEST(HttpRequest, EncodedPathSegmentsStayOneSegment) {
  FakeBox box;
  for (const char* id : {"../../me/api-keys", "x?y#f", "a b", ".."}) {
    SCOPED_TRACE(id);
    // No route is set up: send() succeeds whatever the status of the answer, and only the recorded
    // target matters here.
    auto res = Client().send(req("GET", box.url() + "/v1/chat/threads/" + encode_path_segment(id) + "/messages"));
    ASSERT_TRUE(res.ok()) << res.error().display();
  }
  auto all = box.requests();
  ASSERT_EQ(all.size(), 4u);
  // With its slashes escaped, the id cannot climb out of the threads path to another route.
  EXPECT_EQ(all[0].target, "/v1/chat/threads/..%2F..%2Fme%2Fapi-keys/messages");
  EXPECT_EQ(all[1].target, "/v1/chat/threads/x%3Fy%23f/messages");
  EXPECT_EQ(all[2].target, "/v1/chat/threads/a%20b/messages");
  // Dots need no escaping in most segments, but a bare ".." would be resolved as a step up and
  // take "threads" with it.
  EXPECT_EQ(all[3].target, "/v1/chat/threads/%2E%2E/messages");
}

TEST(HttpRequest, UnbuildableRequestsSendNothing) {
  FakeBox box;
  const std::string base = box.url();
  std::vector<Request> bad = {
      req("GET", ""),
      req("GET", "not a url"),
      req("GET", "ftp://127.0.0.1/x"),
      req("GET", "http://"),
      req("GET", base + "/has space"),
      req("GET", base + std::string("/nul\0/x", 7)),
      req("GET", base + "/tab\t"),
      req("G ET", base + "/x"),
  };
  Request injected = req("GET", base + "/x");
  // Sent as it stands, the CR LF would end the Authorization line and start a header of the
  // value's choosing; the next two cases try the same with a lone LF and in a part's content type.
  injected.bearer = "t\r\nX-Evil: 1";
  bad.push_back(injected);
  Request bad_header = req("GET", base + "/x");
  bad_header.headers = {{"X-A", "v\nX-B: 2"}};
  bad.push_back(bad_header);
  Request bad_part = req("POST", base + "/x");
  bad_part.body = MultipartBody{{{"f", "a", "text/plain\r\nX-Evil: 1", "x"}}};
  bad.push_back(bad_part);
  for (auto& r : bad) {
    SCOPED_TRACE(r.url);
    auto res = Client().send(r);
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().kind, Error::Kind::Builder);
    EXPECT_EQ(res.error().text, "builder error");
  }
  // Stricter than no request recorded: the checks come before connecting, so the box has not even
  // seen a connection.
  EXPECT_EQ(box.connections(), 0);
}

TEST(HttpRequest, RefusedConnectionNamesTheUrl) {
  const std::string url = "http://127.0.0.1:" + std::to_string(fakebox::closed_port()) + "/v1/models";
  Request r = req("GET", url);
  r.query = {{"a", "1"}};
  auto res = Client().send(r);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind, Error::Kind::Send);
  // The URL in the text is the final one, with the query pairs already joined on.
  EXPECT_EQ(res.error().text, "error sending request for url (" + url + "?a=1)");
  // Only the presence of a cause is checked, as its wording is not this test's concern; display()
  // puts it after the text and a colon.
  EXPECT_FALSE(res.error().cause.empty());
  EXPECT_THAT(res.error().display(), testing::StartsWith(res.error().text + ": "));
}

TEST(HttpRequest, EveryCallOpensItsOwnConnection) {
  FakeBox box;
  box.on("GET", "/v1/models", FakeBox::json(200, "{}"));
  Client client;
  for (int i = 0; i < 3; ++i) {
    auto res = client.send(req("GET", box.url() + "/v1/models"));
    ASSERT_TRUE(res.ok());
    // Reading the body to its end would leave the connection fit for reuse, so three connections
    // for three calls on one Client show that it keeps none.
    ASSERT_TRUE(res->body().ok());
  }
  EXPECT_EQ(box.connections(), 3);
}

}  // namespace
}  // namespace tavro::http
