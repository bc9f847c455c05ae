// What the client holds of a body: whole-body reads with a cap, error texts cut short, and
// bodies handed out in chunks as they arrive. Hostile sizes are a little past each cap; the
// checks are on the error and on what was handed out, never on timing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/text.h"
#include "fakebox/fake_box.h"
#include "http/client.h"

namespace tavro::http {
namespace {

using namespace std::chrono_literals;
using fakebox::FakeBox;
using fakebox::Reply;
using fakebox::Step;
using testing::EndsWith;
using testing::HasSubstr;

Response get_ok(const FakeBox& box, const std::string& path, std::chrono::milliseconds timeout = 10s) {
  Request r;
  r.url = box.url() + path;
  r.timeout = timeout;
  auto res = Client().send(std::move(r));
  EXPECT_TRUE(res.ok()) << res.error().display();
  return std::move(res).value();
}

// `piece` written `times` times, chunked or with its Content-Length.
Reply repeated(std::string piece, uint64_t times, bool sized, int status = 200) {
  Reply r = FakeBox::text(status, std::move(piece));
  r.repeat = times;
  r.sized = sized;
  return r;
}

TEST(HttpBody, WholeBodyReadsStopAtTheirCap) {
  struct Case {
    const char* name;
    uint64_t times;  // of a 1000-byte piece
    bool sized;
    size_t cap;
    bool fits;
  };
  const std::vector<Case> cases = {
      {"exactly the cap, sized", 4, true, 4000, true},
      {"exactly the cap, chunked", 4, false, 4000, true},
      {"one piece past, sized", 5, true, 4999, false},
      {"one piece past, chunked", 5, false, 4999, false},
  };
  FakeBox box;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    box.on("GET", "/b", repeated(std::string(1000, 'x'), c.times, c.sized));
    Response res = get_ok(box, "/b");
    auto body = res.body(c.cap);
    if (c.fits) {
      ASSERT_TRUE(body.ok()) << body.error().display();
      EXPECT_EQ(body->size(), c.times * 1000);
    } else {
      ASSERT_FALSE(body.ok());
      EXPECT_EQ(body.error().kind, Error::Kind::TooLarge);
      EXPECT_EQ(body.error().text, "response body too large");
    }
  }
}

TEST(HttpBody, HostileBodiesPastTheJsonCapFailCleanly) {
  // 64 MiB and one more piece: announced (refused before reading), streamed without a
  // length, and without end. Each fails as too large rather than being held or timing out.
  const std::string piece(64 << 10, '7');
  const uint64_t past_cap = kMaxJsonBodyBytes / piece.size() + 1;
  FakeBox box;
  box.on("GET", "/sized", repeated(piece, past_cap, true));
  box.on("GET", "/chunked", repeated(piece, past_cap, false));
  box.on("GET", "/endless", repeated(piece, Reply::kEndless, false));
  box.on("GET", "/gigabyte", repeated(std::string(1 << 20, '1'), 1024, true));
  for (const char* path : {"/sized", "/chunked", "/endless", "/gigabyte"}) {
    SCOPED_TRACE(path);
    Response res = get_ok(box, path, 30s);
    auto body = res.text();
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error().kind, Error::Kind::TooLarge);
    EXPECT_EQ(body.error().display(), "response body too large: more than 67108864 bytes");
  }
}

TEST(HttpBody, MessageTextKeepsTheStartOfALongBody) {
  // "é" (two bytes) straddles the 64 KiB mark: the cut never splits it.
  std::string split(kMaxMessageBytes - 1, 'e');
  split += "\xC3\xA9 and more";
  FakeBox box;
  box.on("GET", "/short", FakeBox::text(500, "bad \xff gateway"));
  box.on("GET", "/exact", FakeBox::text(500, std::string(kMaxMessageBytes, 'm')));
  box.on("GET", "/split", FakeBox::text(500, split));
  box.on("GET", "/endless", repeated("error ", Reply::kEndless, false, 500));

  EXPECT_EQ(*get_ok(box, "/short").message_text(), "bad \xEF\xBF\xBD gateway");
  EXPECT_EQ(*get_ok(box, "/exact").message_text(), std::string(kMaxMessageBytes, 'm'));

  auto cut = get_ok(box, "/split").message_text();
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(*cut, std::string(kMaxMessageBytes - 1, 'e') + std::string(kTruncatedMarker));
  EXPECT_TRUE(is_valid_utf8(*cut));

  auto endless = get_ok(box, "/endless").message_text();
  ASSERT_TRUE(endless.ok()) << endless.error().display();
  EXPECT_THAT(*endless, EndsWith(std::string(kTruncatedMarker)));
  EXPECT_LE(endless->size(), kMaxMessageBytes + kTruncatedMarker.size());
}

// Every chunk until the end, or the first error.
Result<std::vector<std::string>, Error> all_chunks(Response& res) {
  std::vector<std::string> out;
  for (;;) {
    auto chunk = res.next_chunk();
    if (!chunk) return err(chunk.error());
    if (!*chunk) return out;
    EXPECT_FALSE((*chunk)->empty());
    out.push_back(std::move(**chunk));
  }
}

TEST(HttpBody, ChunksHandOutTheWholeBodyInBoundedPieces) {
  std::string piece;
  for (int i = 0; i < 4096; ++i) piece += static_cast<char>(i * 7);
  FakeBox box;
  box.on("GET", "/sized", repeated(piece, 2048, true));  // 8 MiB
  box.on("GET", "/chunked", repeated(piece, 2048, false));
  box.on("GET", "/empty", FakeBox::text(200, ""));
  for (const char* path : {"/sized", "/chunked"}) {
    SCOPED_TRACE(path);
    Response res = get_ok(box, path);
    auto chunks = all_chunks(res);
    ASSERT_TRUE(chunks.ok()) << chunks.error().display();
    std::string whole;
    size_t largest = 0;
    for (const auto& c : *chunks) {
      whole += c;
      largest = std::max(largest, c.size());
    }
    ASSERT_EQ(whole.size(), piece.size() * 2048);
    for (size_t at = 0; at < whole.size(); at += piece.size()) ASSERT_EQ(whole.compare(at, piece.size(), piece), 0);
    // A window plus at most one network read of curl's (16 KiB).
    EXPECT_LE(largest, kChunkWindowBytes + (16u << 10));
    EXPECT_FALSE(res.next_chunk()->has_value());  // the end stays the end
  }
  Response empty = get_ok(box, "/empty");
  EXPECT_FALSE(empty.next_chunk()->has_value());
}

TEST(HttpBody, ChunksOfAnEndlessBodyStayWithinTheWindow) {
  FakeBox box;
  box.on("GET", "/endless", repeated(std::string(1 << 20, 'z'), Reply::kEndless, false));
  Response res = get_ok(box, "/endless");
  size_t total = 0;
  while (total < (size_t{80} << 20)) {  // past the whole-body cap
    auto chunk = res.next_chunk();
    ASSERT_TRUE(chunk.ok()) << chunk.error().display();
    ASSERT_TRUE(chunk->has_value());
    ASSERT_LE((*chunk)->size(), kChunkWindowBytes + (16u << 10));
    total += (*chunk)->size();
  }
}

TEST(HttpBody, EachWaitForAChunkIsRearmed) {
  // Gaps of 150 ms under a 400 ms wait, 900 ms in all: a slow download that never fails.
  std::vector<Step> steps;
  for (int i = 0; i < 6; ++i) steps.push_back({"part" + std::to_string(i), 150ms});
  FakeBox box;
  box.on("GET", "/slow", FakeBox::sse(steps));
  box.on("GET", "/silent", FakeBox::sse({{"first"}, {"late", 2s}}));
  box.on("GET", "/cut", FakeBox::sse({{"first"}}, Reply::End::Break));

  Response slow = get_ok(box, "/slow", 400ms);
  auto chunks = all_chunks(slow);
  ASSERT_TRUE(chunks.ok()) << chunks.error().display();
  std::string whole;
  for (const auto& c : *chunks) whole += c;
  EXPECT_EQ(whole, "part0part1part2part3part4part5");

  struct Failing {
    const char* path;
    Error::Kind kind;
  };
  for (const auto& f : {Failing{"/silent", Error::Kind::Timeout}, Failing{"/cut", Error::Kind::Body}}) {
    SCOPED_TRACE(f.path);
    Response res = get_ok(box, f.path, 300ms);
    auto got = all_chunks(res);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().kind, f.kind);
    EXPECT_FALSE(res.next_chunk().ok());  // a failed reader stays failed
  }
}

TEST(HttpBody, ARateFloorEndsABodyThatOnlyDrips) {
  // Each wait is short of the 1 s silence wait, so only the floor (1 KiB/s over 2 s) can end
  // the drip, long before its 30 s are up; 8 KiB/s passes it.
  FakeBox box;
  box.on("GET", "/drip", FakeBox::sse(std::vector<Step>(150, Step{std::string(15, 'd'), 200ms})));
  box.on("GET", "/flow", FakeBox::sse(std::vector<Step>(12, Step{std::string(2048, 'f'), 250ms})));
  auto get = [&box](const std::string& path) {
    Request r;
    r.url = box.url() + path;
    r.timeout = 1s;
    r.rate_floor = RateFloor{1024, 2s};
    auto res = Client().send(std::move(r));
    EXPECT_TRUE(res.ok()) << res.error().display();
    return std::move(res).value();
  };

  Response flow = get("/flow");
  auto chunks = all_chunks(flow);
  ASSERT_TRUE(chunks.ok()) << chunks.error().display();
  size_t total = 0;
  for (const auto& c : *chunks) total += c.size();
  EXPECT_EQ(total, 12u * 2048);

  Response drip = get("/drip");
  auto dripped = all_chunks(drip);
  ASSERT_FALSE(dripped.ok());
  EXPECT_EQ(dripped.error().kind, Error::Kind::Timeout);
  EXPECT_EQ(dripped.error().display(), "error decoding response body: operation timed out");
}

}  // namespace
}  // namespace tavro::http
