// The two kinds of wait, line reading while a body streams (by the response itself and read
// ahead on a thread of its own, which must give the same lines and failures), and stopping
// from another thread. Waits use short per-request overrides so the suite stays fast.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "fakebox/fake_box.h"
#include "fakebox/raw_server.h"
#include "http/client.h"
#include "http/read_ahead.h"

namespace tavro::http {
namespace {

using namespace std::chrono_literals;
using fakebox::FakeBox;
using fakebox::RawServer;
using fakebox::Reply;
using fakebox::Step;
using testing::HasSubstr;

Request get(const std::string& url, std::chrono::milliseconds timeout) {
  Request r;
  r.url = url;
  r.timeout = timeout;
  return r;
}

// The lines of one response, read by the response itself or ahead on a thread (one by one,
// or as many as arrived together).
enum class Reader { Response, ReadAhead, ReadAheadTogether };

class Lines {
 public:
  Lines(Response res, Reader how, std::chrono::milliseconds timeout) : together_(how == Reader::ReadAheadTogether) {
    if (how == Reader::Response)
      res_.emplace(std::move(res));
    else
      ahead_.emplace(std::move(res), timeout);
  }
  Result<std::optional<std::string_view>, Error> next() {
    if (!ahead_) return res_->next_line();
    if (!together_) return ahead_->next_line();
    if (!got_ || taken_ == got_->size()) {
      got_.reset();
      taken_ = 0;
      auto more = ahead_->next_lines();
      if (!more) return err(std::move(more).error());
      if (!*more) return std::optional<std::string_view>();
      got_ = **more;
    }
    return std::optional<std::string_view>((*got_)[taken_++]);
  }

  // Every line until the end of the body, or the first error's display text as the last entry.
  std::vector<std::string> all() {
    std::vector<std::string> out;
    for (;;) {
      auto line = next();
      if (!line.ok()) {
        out.push_back("ERROR " + line.error().display());
        return out;
      }
      if (!*line) return out;
      out.emplace_back(**line);
    }
  }

 private:
  std::optional<Response> res_;
  std::optional<ReadAheadLines> ahead_;
  bool together_;
  std::optional<ReadAheadLines::Lines> got_;  // the lines taken together, and how many are used
  std::size_t taken_ = 0;
};

class HttpLines : public testing::TestWithParam<Reader> {
 protected:
  // A GET of `path` with the given wait; the head must arrive.
  Lines open(const FakeBox& box, const std::string& path, std::chrono::milliseconds timeout) {
    auto res = Client().send(get(box.url() + path, timeout));
    EXPECT_TRUE(res.ok()) << res.error().display();
    return Lines(std::move(res).value(), GetParam(), timeout);
  }
};

INSTANTIATE_TEST_SUITE_P(Readers, HttpLines,
                         testing::Values(Reader::Response, Reader::ReadAhead, Reader::ReadAheadTogether),
                         [](const testing::TestParamInfo<Reader>& p) {
                           switch (p.param) {
                             case Reader::Response:
                               return "Response";
                             case Reader::ReadAhead:
                               return "ReadAhead";
                             default:
                               return "ReadAheadTogether";
                           }
                         });

TEST(HttpStream, HeadWaitAndBodyWaitAreDistinct) {
  FakeBox box;
  Reply slow_head = FakeBox::text(200, "late");
  slow_head.head_delay = 2s;
  box.on("GET", "/slow-head", slow_head);
  Reply stalled = FakeBox::text(200, "part");
  stalled.end = Reply::End::Stall;
  box.on("GET", "/stalled", stalled);

  auto head = Client().send(get(box.url() + "/slow-head", 200ms));
  ASSERT_FALSE(head.ok());
  EXPECT_EQ(head.error().kind, Error::Kind::Timeout);
  EXPECT_EQ(head.error().text, "error sending request for url (" + box.url() + "/slow-head)");
  EXPECT_EQ(head.error().cause, "operation timed out");

  auto res = Client().send(get(box.url() + "/stalled", 200ms));
  ASSERT_TRUE(res.ok()) << res.error().display();
  EXPECT_EQ(res->status(), 200);
  auto body = res->body();
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error().kind, Error::Kind::Timeout);
  EXPECT_EQ(body.error().text, "error decoding response body");
}

TEST(HttpStream, ClientTimeoutAppliesWhenNoOverride) {
  fakebox::SilentListener silent;
  ClientOptions o;
  o.timeout = 150ms;
  Request r;
  r.url = silent.url() + "/v1/models";
  auto res = Client(o).send(r);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind, Error::Kind::Timeout);
  EXPECT_EQ(silent.connections(), 1);
}

TEST_P(HttpLines, EachWaitForMoreBytesIsRearmed) {
  // Five gaps of 150 ms under a 400 ms wait: 750 ms in all, never cut.
  FakeBox box;
  std::vector<Step> steps;
  for (int i = 0; i < 5; ++i) steps.push_back({": keep-alive\n", 150ms});
  steps.push_back({"data: last\n", 150ms});
  box.on("GET", "/sse", FakeBox::sse(steps));
  auto lines = open(box, "/sse", 400ms).all();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines.back(), "data: last");

  // One line in 16 parts, 100 ms apart under a 250 ms wait: 1.6 s for the line, longer than
  // any one wait (and the read-ahead reader's wait for news from its thread).
  std::vector<Step> parts;
  std::string line;
  for (int i = 0; i < 16; ++i) {
    parts.push_back({"p" + std::to_string(i), 100ms});
    line += parts.back().bytes;
  }
  parts.push_back({"\n"});
  box.on("GET", "/slow-line", FakeBox::sse(parts));
  EXPECT_EQ(open(box, "/slow-line", 250ms).all(), std::vector<std::string>{line});
}

TEST_P(HttpLines, SilenceLongerThanTheWaitEndsTheRead) {
  FakeBox box;
  box.on("GET", "/sse", FakeBox::sse({{"data: one\n"}, {"data: two\n", 1500ms}}));
  Lines lines = open(box, "/sse", 200ms);
  auto one = lines.next();
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(**one, "data: one");
  auto two = lines.next();
  ASSERT_FALSE(two.ok());
  EXPECT_EQ(two.error().kind, Error::Kind::Timeout);
  EXPECT_EQ(two.error().text, "error decoding response body");
  EXPECT_FALSE(lines.next().ok());  // a failed reader stays failed
}

TEST_P(HttpLines, LineSplitting) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> lines;
  };
  // Lines are views into the client's buffer, which drops what was read once that passes
  // 64 KiB: a burst well past it, and a line that starts before a refill and ends after.
  std::string burst;
  std::vector<std::string> burst_lines;
  for (int i = 0; burst.size() < 300000; ++i) {
    burst_lines.push_back("data: " + std::to_string(i));
    burst += burst_lines.back() + "\r\n";
  }
  burst_lines.back() += std::string(70000, 'x') + "|";
  // Several MiB in uneven steps: many network reads, lines running on from one to the next,
  // more than the read-ahead queue holds at once.
  std::vector<Step> flood;
  std::vector<std::string> flood_lines;
  {
    std::string all;
    for (int i = 0; all.size() < (6u << 20); ++i) {
      flood_lines.push_back("data: " + std::to_string(i) + std::string(static_cast<std::size_t>(i * 7919 % 3000), 'y'));
      all += flood_lines.back() + (i % 3 == 0 ? "\r\n" : "\n");
    }
    for (std::size_t at = 0, k = 0; at < all.size(); ++k) {
      const std::size_t n = std::min(all.size() - at, std::size_t{100000} + k * 37717 % 400000);
      flood.push_back({all.substr(at, n)});
      at += n;
    }
  }
  const std::vector<Case> cases = {
      {"lf and crlf", {{"a\nb\r\n\r\nc"}}, {"a", "b", "", "c"}},
      {"a burst past the compaction point",
       {{burst.substr(0, burst.size() - 2)}, {std::string(70000, 'x') + "|\n", 20ms}},
       burst_lines},
      {"lone cr stays", {{"x\ry\r\n\r\r\n"}}, {"x\ry", "\r"}},
      {"split between cr and lf", {{"event: stream\r", 20ms}, {"\ndata: {}\r\n", 20ms}}, {"event: stream", "data: {}"}},
      {"split inside a character", {{"data: \xC3", 20ms}, {"\xA9\n", 20ms}}, {"data: \xC3\xA9"}},
      {"byte by byte", {{"h"}, {"i"}, {"\r"}, {"\n"}, {"!"}}, {"hi", "!"}},
      {"an unterminated last line keeps its cr", {{"a\nb\r"}}, {"a", "b\r"}},
      {"a flood of lines in uneven steps", flood, flood_lines},
      {"empty body", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBox box;
    box.on("GET", "/sse", FakeBox::sse(c.steps));
    EXPECT_EQ(open(box, "/sse", 2s).all(), c.lines);
  }
}

TEST_P(HttpLines, ReadFailures) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Reply::End end;
    std::vector<std::string> lines;  // before the failure
    const char* error;
  };
  const std::vector<Case> cases = {
      {"invalid utf-8",
       {{"data: ok\n"}, {"data: \xff\n"}},
       Reply::End::Clean,
       {"data: ok"},
       "error decoding response body"},
      {"invalid utf-8 among good lines of one read",
       {{"data: ok\ndata: \xc3\xa9\ndata: \xc3(\ndata: never\n"}},
       Reply::End::Clean,
       {"data: ok", "data: \xc3\xa9"},
       "error decoding response body"},
      {"broken off",
       {{"data: ok\n"}, {"data: tw"}},
       Reply::End::Break,
       {"data: ok"},
       "error reading a body from connection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBox box;
    box.on("GET", "/sse", FakeBox::sse(c.steps, c.end));
    auto lines = open(box, "/sse", 2s).all();
    ASSERT_EQ(lines.size(), c.lines.size() + 1);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end() - 1), c.lines);
    EXPECT_THAT(lines.back(), HasSubstr(c.error));
  }
}

TEST_P(HttpLines, LinesAreCappedAt16MiB) {
  const std::string longest(kMaxLineBytes, 'a');
  FakeBox box;
  box.on("GET", "/max", FakeBox::sse({{longest + "\r\nnext\n"}}));
  box.on("GET", "/over", FakeBox::sse({{longest + "b"}, {std::string(1 << 20, 'c') + "\n"}}));
  {
    Lines lines = open(box, "/max", 5s);
    auto line = lines.next();
    ASSERT_TRUE(line.ok()) << line.error().display();
    EXPECT_EQ((*line)->size(), kMaxLineBytes);
    EXPECT_EQ(**lines.next(), "next");
  }
  {
    Lines lines = open(box, "/over", 5s);
    auto line = lines.next();
    ASSERT_FALSE(line.ok());
    EXPECT_EQ(line.error().kind, Error::Kind::Decode);
    EXPECT_EQ(line.error().cause, "line longer than 16 MiB");
  }
}

// Going away in the middle of a stalled answer stops the transfer at once: the reading
// thread is joined, not left waiting for the box.
TEST(HttpReadAhead, DestroyedWhileTheBoxIsSilent) {
  FakeBox box;
  box.on("GET", "/sse", FakeBox::sse({{"data: first\n"}}, Reply::End::Stall));
  auto res = Client().send(get(box.url() + "/sse", 30s));
  ASSERT_TRUE(res.ok());
  auto started = std::chrono::steady_clock::now();
  {
    ReadAheadLines lines(std::move(res).value(), 30s);
    ASSERT_EQ(**lines.next_line(), "data: first");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(HttpStream, CancelFromAnotherThreadEndsAWaitAtOnce) {
  FakeBox box;
  box.on("GET", "/sse", FakeBox::sse({{"data: first\n"}}, Reply::End::Stall));
  auto res = Client().send(get(box.url() + "/sse", 30s));
  ASSERT_TRUE(res.ok());
  ASSERT_EQ(**res->next_line(), "data: first");
  auto token = res->cancel_token();
  std::thread stopper([token] {
    std::this_thread::sleep_for(100ms);
    token->cancel();
  });
  auto started = std::chrono::steady_clock::now();
  auto next = res->next_line();
  stopper.join();
  ASSERT_FALSE(next.ok());
  EXPECT_EQ(next.error().kind, Error::Kind::Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(HttpStream, CancelBeforeTheHeadArrives) {
  fakebox::SilentListener silent;
  auto token = std::make_shared<CancelToken>();
  Request r = get(silent.url() + "/sse", 30s);
  r.cancel = token;
  std::thread stopper([token] {
    std::this_thread::sleep_for(100ms);
    token->cancel();
  });
  auto res = Client().send(r);
  stopper.join();
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind, Error::Kind::Cancelled);

  // A token cancelled beforehand stops the request before it waits at all.
  Request again = get(silent.url() + "/sse", 30s);
  again.cancel = token;
  auto res2 = Client().send(again);
  ASSERT_FALSE(res2.ok());
  EXPECT_EQ(res2.error().kind, Error::Kind::Cancelled);
  EXPECT_EQ(silent.connections(), 1);
}

TEST(HttpStream, HeadersNeverCompletedFromARawServer) {
  RawServer raw({{"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"}}, /*hang=*/true);
  auto res = Client().send(get(raw.url() + "/x", 200ms));
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind, Error::Kind::Timeout);
}

}  // namespace
}  // namespace tavro::http
