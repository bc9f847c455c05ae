// The three streams through the real reader and HTTP client against the fake box: framing,
// chunk mapping, stop semantics, the interrupted-stream error and the error events.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "chat/sse.h"
#include "chat_testing.h"
#include "core/json_write.h"
#include "fakebox/chat_scripts.h"
#include "fakebox/raw_server.h"

namespace tavro::chat {
namespace {

using fakebox::FakeBox;
using fakebox::Reply;
using fakebox::sse_event;
using fakebox::Step;
using namespace testing;

// The closing blank line is what delivers the event, so a script without it ends as an interrupted
// stream.
constexpr const char* kEnd = "event: end\ndata: {}\n\n";

class StreamTest : public ChatTest {
 protected:
  // Starts a chat stream on thread "t1" of `box` and waits until its reader ends.
  std::vector<std::string> chat_events(FakeBox& box, Reply reply) {
    // The reply and the address are in place before the start, since the request goes out from
    // there without further help from the test.
    box.on("POST", "/v1/chat/threads/t1/messages", std::move(reply));
    point_at(box.url());
    auto events = std::make_shared<Events>();
    auto id = chat_stream_start(*store, registry, {.thread_id = "t1", .content = "hi"}, record_into(events));
    // The message is evaluated only when the check fails, so error() is not called on a successful
    // result.
    EXPECT_TRUE(id) << id.error().message;
    EXPECT_TRUE(events->wait_ended());
    // The entry has to be gone by the time wait_ended returns, as there is no further wait here;
    // the reader's own tidying must come before whatever ends that wait.
    if (id) {
      EXPECT_FALSE(registry->contains(*id));
    }
    return events->texts();
  }
  std::vector<std::string> playground_events(FakeBox& box, Reply reply) {
    box.on("POST", "/v1/chat/completions", std::move(reply));
    point_at(box.url());
    auto events = std::make_shared<Events>();
    auto id = playground_stream_start(*store, registry, json::object(), record_into(events));
    EXPECT_TRUE(id) << id.error().message;
    EXPECT_TRUE(events->wait_ended());
    return events->texts();
  }
  // Takes the response as raw bytes, head included, for answers whose status line or body is
  // itself malformed. The server is a local object, so the stream has to end before this returns.
  std::vector<std::string> raw_chat_events(std::vector<Step> steps, bool hang = false) {
    fakebox::RawServer raw(std::move(steps), hang);
    point_at(raw.url());
    auto events = std::make_shared<Events>();
    auto id = chat_stream_start(*store, registry, {.thread_id = "t1", .content = "hi"}, record_into(events));
    EXPECT_TRUE(id);
    EXPECT_TRUE(events->wait_ended());
    return events->texts();
  }
};

// Shared by the chat and the completion tables: the script is the response body as sent, and
// events are the texts the page should get, in order.
struct SseCase {
  const char* name;
  std::string script;
  std::vector<std::string> events;
};

// The chat framing, each script delivered whole, byte by byte, and cut at every third byte.
TEST_F(StreamTest, ChatFramingIsTheSameHoweverTheBytesArrive) {
  // The event name becomes the type key inside the data object, and the keys are written sorted,
  // so content stands before type.
  const std::string stream_hi = R"({"content":"Hi","type":"stream"})";
  const std::string end = R"({"type":"end"})";
  // The name and data in force at the blank line decide what is delivered. A stream name followed
  // by ping and then end gives "end", and one followed by ping alone gives nothing. Two data lines
  // are not joined: the later one replaces the earlier. Data that is not a JSON object drops that
  // event alone. Nearly all scripts finish with kEnd, because a body that stops without an ending
  // would add an error event to the expected list.
  const std::vector<SseCase> cases = {
      {"event, data, blank line", sse_event("stream", R"({"content":"Hi"})") + kEnd, {stream_hi, end}},
      {"CRLF lines",
       "event: stream\r\ndata: {\"content\":\"Hi\"}\r\n\r\nevent: end\r\ndata: {}\r\n\r\n",
       {stream_hi, end}},
      {"data without event, event without data",
       "data: {\"content\":\"x\"}\n\nevent: stream\n\n" + std::string(kEnd),
       {end}},
      {"unknown and wrongly cased names",
       sse_event("ping", "{}") + sse_event("Stream", R"({"content":"x"})") + kEnd,
       {end}},
      {"array and non-JSON data dropped, the stream goes on",
       sse_event("stream", "[1]") + sse_event("stream", "nope") + sse_event("stream", R"({"content":"Hi"})") + kEnd,
       {stream_hi, end}},
      {"data before its name", "data: {\"content\":\"Hi\"}\nevent: stream\n\n" + std::string(kEnd), {stream_hi, end}},
      {"a name that changes after the data",
       "event: stream\ndata: {\"n\":2.50,\"content\":\"Hi\"}\nevent: ping\nevent: end\n\n",
       {R"({"content":"Hi","n":2.5,"type":"end"})"}},
      {"a name that turns unknown after the data",
       "event: stream\ndata: {\"content\":\"x\"}\nevent: ping\n\n" + std::string(kEnd),
       {end}},
      {"the last data line wins",
       "event: stream\ndata: {\"content\":\"a\"}\ndata: {\"content\":\"Hi\"}\n\n" + std::string(kEnd),
       {stream_hi, end}},
      {"data: without its space is ignored", "event: stream\ndata:{\"content\":\"x\"}\n\n" + std::string(kEnd), {end}},
      {"the box's own type is replaced",
       sse_event("end", R"({"type":"stream","message_id":"m1"})"),
       {R"({"message_id":"m1","type":"end"})"}},
      {"Unicode white space trimmed",
       "event: stream\u00a0\ndata: {\"content\":\"Hi\"}\u00a0 \n\n" + std::string(kEnd),
       {stream_hi, end}},
      {"a lone CR is not a blank line", "event: stream\ndata: {\"content\":\"x\"}\n\r\r\n" + std::string(kEnd), {end}},
      {"comments, id and retry ignored",
       ": keep-alive\nid: 7\nretry: 10\n" + sse_event("stream", R"({"content":"Hi"})") + kEnd,
       {stream_hi, end}},
      {"a character split across reads",
       sse_event("stream", R"({"content":"é€😀"})") + kEnd,
       {R"({"content":"é€😀","type":"stream"})", end}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first two deliveries are the extremes: one read with everything in it, and one byte at a
    // time, which splits each line end and each multi-byte character.
    std::vector<std::vector<Step>> deliveries = {{{c.script}}, fakebox::byte_by_byte(c.script)};
    std::vector<std::size_t> cuts;
    // The cuts stay below the script's size, so there is no empty last piece. A script of 10 bytes
    // is cut at 3, 6 and 9, giving pieces of 3, 3, 3 and 1.
    for (std::size_t k = 3; k < c.script.size(); k += 3) cuts.push_back(k);
    deliveries.push_back(fakebox::split_at(c.script, cuts));
    for (auto& steps : deliveries) {
      // A new box for each delivery keeps the replies apart, and the steps are moved into it, so
      // they cannot be used twice.
      FakeBox box;
      EXPECT_EQ(chat_events(box, FakeBox::sse(std::move(steps))), c.events);
    }
  }
}

// The reader frames the lines that arrived together as views into them, and keeps a pending
// event's data before those lines go: the event must not see the bytes that replace them.
TEST(ChatSseFraming, PendingDataOutlivesItsLines) {
  ChatSse sse;
  // The name line takes bytes 0 to 12 and its line end is byte 13, so the data line starts at 14.
  // The framer gets lines without their ends.
  std::string lines = "event: stream\ndata: {\"content\":\"Hi\"}";
  EXPECT_FALSE(sse.frame(std::string_view(lines).substr(0, 13)));
  EXPECT_FALSE(sse.frame(std::string_view(lines).substr(14)));
  // From here on the pending data must be the framer's own copy and no longer a view into the
  // buffer.
  sse.keep();
  sse.keep();  // kept already: nothing changes
  // The same length is written into the same storage, so a view left behind would read a run of x
  // and the check on data below would fail.
  lines.assign(lines.size(), 'x');
  auto event = sse.frame("");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->type, "stream");
  EXPECT_EQ(event->data, R"({"content":"Hi"})");

  // A later data line replaces kept data; an empty line clears both fields.
  EXPECT_FALSE(sse.frame("event: end"));
  // Pending data that is about to be kept, so that the next data line has to replace a copy and
  // not a view.
  EXPECT_FALSE(sse.frame("data: {\"a\":1}"));
  sse.keep();
  EXPECT_FALSE(sse.frame("data: {\"b\":2}"));
  EXPECT_EQ(sse.frame("")->data, R"({"b":2})");
  // The event before this one cleared both fields, so a further blank line has nothing to deliver.
  EXPECT_FALSE(sse.frame(""));
}

TEST_F(StreamTest, CrAndLfInSeparateReadsMakeOneLineEnd) {
  const std::string script = sse_event("stream", R"({"content":"Hi"})") + kEnd;
  std::string crlf = script;
  // After the insert, at points to the CR and the LF follows it, so the step of 2 passes both. A
  // step of 1 would find the same LF again and the loop would not end.
  for (std::size_t at = 0; (at = crlf.find('\n', at)) != std::string::npos; at += 2) crlf.insert(at, "\r");
  std::vector<std::size_t> cuts;
  // Cuts right after each CR, so the CR closes one read and its LF opens the next. A reader that
  // took the CR as a line end by itself would see the LF as a blank line, losing the event name
  // before its data arrived.
  for (std::size_t at = 0; (at = crlf.find('\r', at)) != std::string::npos; ++at) cuts.push_back(at + 1);
  FakeBox box;
  EXPECT_EQ(chat_events(box, FakeBox::sse(fakebox::split_at(crlf, cuts))),
            (std::vector<std::string>{R"({"content":"Hi","type":"stream"})", R"({"type":"end"})"}));
}

TEST_F(StreamTest, CompletionLinesMapToEventsUntilDone) {
  // Completion streams are read line by line, without waiting for a blank line. One chunk may give
  // two events, with reasoning before text. The second script closes with [DONE] and no line end,
  // so a last unfinished line is still read; its earlier data:[DONE], lacking the space, does not
  // end the stream. In the tool row call_id becomes tool_call_id, and a null duration is passed on
  // as null.
  const std::vector<SseCase> cases = {
      {"reasoning then text, then [DONE] with spaces",
       fakebox::completion_chunk(R"({"choices":[{"delta":{"reasoning_content":"r","content":"c"}}]})") +
           "data:   [DONE]  \n",
       {R"({"reasoning_content":"r","type":"reasoning"})", R"({"content":"c","type":"stream"})", R"({"type":"done"})"}},
      {"data:[DONE] without the space is ignored, non-JSON skipped",
       "data:[DONE]\ndata: nope\nevent: x\n" + fakebox::completion_chunk(R"({"choices":[{"delta":{"content":"c"}}]})") +
           "data: [DONE]",
       {R"({"content":"c","type":"stream"})", R"({"type":"done"})"}},
      {"a tool notice",
       fakebox::completion_chunk(R"({"tavro_tool":{"event":"end","call_id":"c1","duration_seconds":null}})") +
           "data: [DONE]\n",
       {R"({"duration_seconds":null,"tool_call_id":"c1","type":"tool_end"})", R"({"type":"done"})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBox box;
    EXPECT_EQ(playground_events(box, FakeBox::sse({{c.script}})), c.events);
    // The same script again in single bytes, on a box of its own, must give the same events.
    FakeBox slow;
    EXPECT_EQ(playground_events(slow, FakeBox::sse(fakebox::byte_by_byte(c.script))), c.events);
  }
}

TEST(CompletionChunks, MapToEvents) {
  struct Case {
    const char* chunk;
    std::vector<json> events;
  };
  // The mapping looks at whether a key is present, not just at its value. A null reasoning_content
  // hides the reasoning key beside it, and a tavro_tool key takes over the whole chunk, so the
  // choices next to it are ignored even when it is null or its event is unknown. Empty texts give
  // no event, and a choice without a usable delta is skipped while its neighbours still count. A
  // tool event copies just the fields it knows: extra is dropped, and a missing call_id is left
  // out, not written as null.
  const std::vector<Case> cases = {
      {R"({"choices":[{"delta":{"reasoning_content":null,"reasoning":"r"}}]})", {}},
      {R"({"choices":[{"delta":{"reasoning":"r"}}]})", {{{"reasoning_content", "r"}, {"type", "reasoning"}}}},
      {R"({"choices":[{"delta":{"content":"","reasoning_content":""}}]})", {}},
      {R"({"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}},{"nodelta":1},{"delta":"x"}]})",
       {{{"content", "a"}, {"type", "stream"}}, {{"content", "b"}, {"type", "stream"}}}},
      {R"({"tavro_tool":{"event":"start","call_id":"c","name":"web"},"choices":[{"delta":{"content":"a"}}]})",
       {{{"tool_call_id", "c"}, {"tool_name", "web"}, {"type", "tool_start"}}}},
      {R"({"tavro_tool":{"event":"blocked","name":"web"},"choices":[{"delta":{"content":"a"}}]})", {}},
      {R"({"tavro_tool":{"name":"web"}})", {}},
      {R"({"tavro_tool":null,"choices":[{"delta":{"content":"a"}}]})", {}},
      {R"({"tavro_tool":{"event":"end","detail":"d","sources":[{"url":"u"}],"extra":1}})",
       {{{"detail", "d"}, {"sources", json::parse(R"([{"url":"u"}])")}, {"type", "tool_end"}}}},
      {R"([1,2])", {}},
      {R"({"choices":{"delta":{"content":"a"}}})", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(map_completion_chunk(json::parse(c.chunk)), c.events) << c.chunk;
}

TEST_F(StreamTest, AStreamThatBreaksOffTellsThePageOnce) {
  const std::string one = sse_event("stream", R"({"content":"Hi"})");
  const std::string hi = R"({"content":"Hi","type":"stream"})";
  // Builds the expected text with the same function the stream code offers, so these rows check
  // the reason and not the wording around it.
  auto interrupted = [](const std::string& reason) { return json_text(interrupted_event(reason)); };
  {
    SCOPED_TRACE("the body ends without end or done");
    FakeBox box;
    // A body that closes normally is still incomplete without an ending event. The part already
    // delivered stays, and one error follows it.
    EXPECT_EQ(chat_events(box, FakeBox::sse({{one}})),
              (std::vector<std::string>{hi, interrupted("the box ended the answer before it was complete")}));
  }
  {
    SCOPED_TRACE("a final event without its blank line");
    FakeBox box;
    // Without its blank line the end event is still pending when the body stops, so it is not
    // delivered and the stream counts as broken off. A completion stream differs here, as its last
    // line is read without a line end.
    auto got = chat_events(box, FakeBox::sse({{one + "event: end\ndata: {}"}}));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(json::parse(got[1])["error_code"], "transport");
  }
  {
    SCOPED_TRACE("the connection breaks");
    FakeBox box;
    // The head and the first event get through before the break, so the failure belongs to a
    // running stream, not to the request.
    auto got = chat_events(box, FakeBox::sse({{one}}, Reply::End::Break));
    ASSERT_EQ(got.size(), 2u);
    // Just the prefix is compared, because the rest is the transport's own description of the
    // break.
    EXPECT_TRUE(json::parse(got[1])["error"].get<std::string>().starts_with("Stream interrupted: ")) << got[1];
  }
  {
    SCOPED_TRACE("silence after the head: the idle time-out");
    FakeBox box;
    // The time-out here is the one the fixture's registry was built with; the tests with the
    // registry named patient set a much longer one.
    auto got = chat_events(box, FakeBox::sse({{one}}, Reply::End::Stall));
    EXPECT_EQ(got, (std::vector<std::string>{hi, interrupted("operation timed out")}));
  }
  {
    SCOPED_TRACE("comments under the idle limit keep the stream alive");
    FakeBox box;
    // The pings make no events for the page, yet they count as activity: the expected list holds
    // no time-out error before the real event arrives.
    auto steps = fakebox::trickle(": ping\n", 8, std::chrono::milliseconds(500));
    steps.push_back({one + kEnd});
    EXPECT_EQ(chat_events(box, FakeBox::sse(std::move(steps))), (std::vector<std::string>{hi, R"({"type":"end"})"}));
  }
  {
    SCOPED_TRACE("an error event from the box is an ending too");
    FakeBox box;
    // Exactly one event is expected: the box's error closes the stream, and no interrupted error
    // is added when the body then stops.
    EXPECT_EQ(chat_events(box, FakeBox::sse({{sse_event("error", R"({"error":"boom"})")}})),
              (std::vector<std::string>{R"({"error":"boom","type":"error"})"}));
  }
  {
    SCOPED_TRACE("a completion stream without [DONE]");
    FakeBox box;
    auto got = playground_events(
        box, FakeBox::sse({{fakebox::completion_chunk(R"({"choices":[{"delta":{"content":"c"}}]})")}}));
    // One text event and one error: for a completion stream it is [DONE] that marks the answer as
    // complete.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(json::parse(got[1])["error_code"], "transport");
  }
}

TEST_F(StreamTest, InvalidUtf8AndOverlongLinesEndTheStreamWithAnError) {
  // There is no Content-Length, so the body lasts until the connection closes and the tests can
  // send as many bytes as they like.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
  // The byte 0xff cannot occur in UTF-8. The stream ends at that line, so the sole event is the
  // error and the damaged text does not reach the page.
  auto got = raw_chat_events({{head + "event: stream\ndata: {\"content\":\"\xff\"}\n\n"}});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(json::parse(got[0])["error"], "Stream interrupted: stream did not contain valid UTF-8");

  // A line that never ends grows no further than the client's cap.
  std::vector<Step> steps = {{head + "data: "}};
  std::string mib(1 << 20, 'x');
  // Seventeen pieces of 1 MiB put the line past the 16 MiB cap. A reader without the cap would go
  // on collecting bytes while it waits for a line end that is not sent.
  for (int i = 0; i < 17; ++i) steps.push_back({mib});
  got = raw_chat_events(std::move(steps), true);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(json::parse(got[0])["error"], "Stream interrupted: line longer than 16 MiB");
}

TEST_F(StreamTest, ErrorEventsBeforeTheBody) {
  {
    // An error status is reported as upstream_error, with the status line and the body joined into
    // one message; the body is not read as a stream.
    FakeBox box;
    EXPECT_EQ(chat_events(box, FakeBox::text(404, "no such thread")),
              (std::vector<std::string>{
                  R"({"error":"HTTP 404 Not Found: no such thread","error_code":"upstream_error","type":"error"})"}));
  }
  // The reason given by the server, "Odd", is not used: an unassigned code gets a fixed phrase.
  // The two invalid bytes of the error body are each replaced by U+FFFD and the "!" is kept,
  // whereas the same kind of damage in a running stream ends it.
  auto got = raw_chat_events({{"HTTP/1.1 599 Odd\r\nContent-Length: 3\r\nConnection: close\r\n\r\n\xff\xfe!"}});
  EXPECT_EQ(got, (std::vector<std::string>{
                     "{\"error\":\"HTTP 599 <unknown status code>: "
                     "\xef\xbf\xbd\xef\xbf\xbd!\",\"error_code\":\"upstream_error\",\"type\":\"error\"}"}));

  // With no listener on the port, the connection is refused at once, so this part does not depend
  // on a time-out.
  const std::uint16_t port = fakebox::closed_port();
  point_at("http://127.0.0.1:" + std::to_string(port));
  auto events = std::make_shared<Events>();
  ASSERT_TRUE(chat_stream_start(*store, registry, {.thread_id = "t1", .content = "hi"}, record_into(events)));
  ASSERT_TRUE(events->wait_ended());
  ASSERT_EQ(events->texts().size(), 1u);
  json e = json::parse(events->texts()[0]);
  EXPECT_EQ(e["error_code"], "transport");
  // The text is compared up to the address, which shows the full request path. What follows comes
  // from the system and may vary.
  EXPECT_TRUE(e["error"].get<std::string>().starts_with(
      "Request failed: error sending request for url (http://127.0.0.1:" + std::to_string(port) +
      "/v1/chat/threads/t1/messages)"))
      << e;

  // A head that never comes: a transport error once the wait runs out.
  fakebox::SilentListener silent;
  point_at(silent.url());
  // A new recorder, because the earlier one has already seen its stream end and its waits would
  // return at once.
  events = std::make_shared<Events>();
  ASSERT_TRUE(chat_stream_start(*store, registry, {.thread_id = "t1", .content = "hi"}, record_into(events)));
  ASSERT_TRUE(events->wait_ended());
  ASSERT_EQ(events->texts().size(), 1u);
  EXPECT_EQ(json::parse(events->texts()[0])["error_code"], "transport");
  // Both failed requests have removed their entries, although neither stream got as far as a
  // response head.
  EXPECT_EQ(registry->size(), 0u);
}

// The page's end of a stream's channel, kept as the window's channel hub keeps it: events wait
// until the page takes them, a send waits while `room` events wait already, a stop's cut drops
// what the page has not taken (a last word excepted) and ends a waiting send, and a session's
// end drops everything, later events too.
class Page {
 public:
  // With a room of 0 the first ordinary send already waits, since an empty queue counts as full;
  // the tests use that to stop the reader at an exact point.
  explicit Page(std::size_t room) : room_(room) {}

  // The stream's channel; its reader lets go of the page when it drops it.
  static EventSink channel(const std::shared_ptr<Page>& page) {
    // Passes the channel's calls on to the page. A send and a last word share one path and differ
    // by a flag, and so do cut and close. The channel owns a share of the page, so a reader that
    // outlives the test's own pointer still has a page to write to.
    struct PageChannel : Channel {
      explicit PageChannel(std::shared_ptr<Page> p) : page(std::move(p)) {}
      ~PageChannel() override { page->let_go(); }
      Sent send(std::string text) override { return page->queue(std::move(text), false); }
      void send_last(std::string text) override { page->queue(std::move(text), true); }
      void cut() override { page->cut(false); }
      void close() override { page->cut(true); }
      std::shared_ptr<Page> page;
    };
    return std::make_shared<PageChannel>(page);
  }

  // The page takes what waits for it.
  void take() {
    // Moving the events out makes room, so the waiters are woken: a held send can go on from here.
    std::lock_guard lock(mu_);
    for (auto& e : waiting_) taken_.push_back(std::move(e.first));
    waiting_.clear();
    cv_.notify_all();
  }
  // The count of held sends is not lowered again, so this also returns true when the send was
  // released before the test looked.
  bool wait_send_held() {
    return wait([&] { return held_sends_ > 0; });
  }
  bool wait_waiting(std::size_t n) {
    return wait([&] { return waiting_.size() >= n; });
  }
  // Tests wait for this before they read events(), because once the reader has dropped the channel
  // no later event can appear.
  bool wait_let_go() {
    return wait([&] { return let_go_; });
  }
  // All the page gets: what it took, then what still waits for it.
  std::vector<std::string> events() {
    // Both lists are copied under one lock, so an event being taken at that moment is neither
    // missed nor seen twice.
    std::lock_guard lock(mu_);
    std::vector<std::string> all = taken_;
    for (const auto& e : waiting_) all.push_back(e.first);
    return all;
  }

 private:
  Channel::Sent queue(std::string text, bool last) {
    std::unique_lock lock(mu_);
    // The count is noted before the wait. A cut also empties the queue, so without it a woken send
    // would find room and deliver an event the stop had meant to drop.
    const std::uint64_t cuts = cuts_;
    // A last word skips the wait even when the page is full; otherwise the "done" of a stopped
    // stream could hang behind a page that takes nothing.
    if (!last && !closed_ && waiting_.size() >= room_) {
      ++held_sends_;
      cv_.notify_all();
      // Three things end the wait: the page closes, a cut lands, or room appears. The lock is
      // released meanwhile, so that take() and cut() can get in.
      cv_.wait(lock, [&] { return closed_ || cuts_ != cuts || waiting_.size() < room_; });
    }
    // Closing raises the cut count as well, so this test has to come first: a send held at a
    // closing page would otherwise report Cut instead of Gone.
    if (closed_) return Channel::Sent::Gone;
    // A last word passes here, as it did not wait and the count cannot have changed under the
    // lock. That is how "done" still gets in after a cut.
    if (cuts_ != cuts) return Channel::Sent::Cut;
    waiting_.emplace_back(std::move(text), last);
    cv_.notify_all();
    return Channel::Sent::Queued;
  }
  void cut(bool close) {
    std::lock_guard lock(mu_);
    // Closing is final. A plain cut that follows leaves the flag set, so the next line drops last
    // words then too.
    closed_ = closed_ || close;
    // A plain cut keeps the entries marked as last words; a closed page keeps nothing.
    std::erase_if(waiting_, [&](const auto& e) { return closed_ || !e.second; });
    // Raised under the lock together with the erase, so a held send wakes to see both or neither.
    ++cuts_;
    cv_.notify_all();
  }
  void let_go() {
    // The flag is set under the mutex that the waiters hold while testing it, so the wake-up
    // cannot fall between their test and their sleep.
    std::lock_guard lock(mu_);
    let_go_ = true;
    cv_.notify_all();
  }
  template <class Done>
  bool wait(Done done) {
    // Returns the condition's value when the time is up, so a stream that hangs shows as a failed
    // check after 40 seconds and does not block the run.
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(40), done);
  }

  const std::size_t room_;
  // Guards the lists, counts and flags below; the reader's thread and the test's thread both use
  // them.
  std::mutex mu_;
  std::condition_variable cv_;
  // Order matters: take() and events() hand the entries on in the order they were sent.
  std::deque<std::pair<std::string, bool>> waiting_;  // the event, and whether it is a last word
  std::vector<std::string> taken_;
  // Counts cuts where a flag would not do, because a send has to tell a cut made during its own
  // wait from an earlier one.
  std::uint64_t cuts_ = 0;
  // Counts the sends that have had to wait, past ones included.
  std::size_t held_sends_ = 0;
  bool closed_ = false;
  bool let_go_ = false;
};

// A stream the box keeps feeding, stopped after its first event.
struct Stopped {
  std::vector<std::string> events;
  // Starts as true, the failing value, so a result that was not filled in cannot pass the check.
  bool entry_left = true;
};

class StopTest : public StreamTest {
 protected:
  template <class Start>
  Stopped stop_after_first(FakeBox& box, const std::string& route, const std::string& piece, Start start) {
    // 400 pieces at 20 ms last about 8 seconds, so a stop after the first event lands well inside
    // the answer.
    box.on("POST", route, FakeBox::sse(fakebox::trickle(piece, 400, std::chrono::milliseconds(20))));
    point_at(box.url());
    auto events = std::make_shared<Events>();
    auto id = start(record_into(events));
    EXPECT_TRUE(id);
    // Waiting for one event first makes sure the stop hits a running stream and not one still
    // connecting.
    EXPECT_TRUE(events->wait_count(1));
    registry->stop(*id);
    Stopped out;
    // Looked up straight after the stop and before the wait, so it is stop() itself that has to
    // remove the entry, not the reader when it ends later.
    out.entry_left = registry->contains(*id);
    EXPECT_TRUE(events->wait_ended());
    out.events = events->texts();
    return out;
  }
};

TEST_F(StopTest, ChatAndPlaygroundEndWithOneDoneIncognitoWithNothing) {
  const std::string chunk = fakebox::completion_chunk(R"({"choices":[{"delta":{"content":"c"}}]})");
  {
    FakeBox box;
    auto s = stop_after_first(box, "/v1/chat/threads/t1/messages", sse_event("stream", R"({"content":"c"})"),
                              [&](EventSink sink) {
                                return chat_stream_start(*store, registry, {.thread_id = "t1", .content = "hi"}, sink);
                              });
    EXPECT_FALSE(s.entry_left);
    // At least one text event and the "done". The exact number depends on how many pieces arrived
    // before the stop.
    ASSERT_GE(s.events.size(), 2u);
    EXPECT_EQ(s.events.back(), R"({"type":"done"})");
    // Being last is not enough: an earlier "done" would pass the line above, so the count is
    // checked as well.
    EXPECT_EQ(std::count(s.events.begin(), s.events.end(), R"({"type":"done"})"), 1);
  }
  {
    FakeBox box;
    auto s = stop_after_first(box, "/v1/chat/completions", chunk, [&](EventSink sink) {
      return playground_stream_start(*store, registry, json::object(), sink);
    });
    ASSERT_GE(s.events.size(), 2u);
    EXPECT_EQ(s.events.back(), R"({"type":"done"})");
  }
  {
    FakeBox box;
    auto s = stop_after_first(box, "/v1/chat/completions", chunk, [&](EventSink sink) {
      return incognito_stream_start(*store, registry, {{"user", "hi"}}, std::nullopt, std::nullopt, sink);
    });
    EXPECT_FALSE(s.entry_left);
    // Further pieces may have arrived before the stop, so their number is left open, but a "done"
    // or an error among them would fail.
    for (const auto& e : s.events) EXPECT_EQ(e, R"({"content":"c","type":"stream"})");
  }
  EXPECT_EQ(registry->size(), 0u);
}

// A stop ends the reader's wait for the box at once: "done" follows the stop, not the next
// bytes or the idle time-out, and a body that would have ended after the stop is not waited for.
TEST_F(StopTest, AStopDuringSilenceSendsDoneAtOnce) {
  const std::string first = R"({"content":"c","type":"stream"})";
  struct Case {
    const char* name;
    Reply reply;
  };
  // In the first case the body stays open without a byte. In the second an empty step after 5
  // seconds would end it, and a reader that waited for that would meet the end of the body and not
  // the stop.
  const std::vector<Case> cases = {
      {"the box stays silent", FakeBox::sse({{sse_event("stream", R"({"content":"c"})")}}, Reply::End::Stall)},
      {"the answer would end after the stop",
       FakeBox::sse({{sse_event("stream", R"({"content":"c"})")}, {"", std::chrono::milliseconds(5000)}})},
  };
  // An idle time-out far past the waits below.
  auto patient = std::make_shared<StreamRegistry>(std::chrono::seconds(120));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBox box;
    auto events = std::make_shared<Events>();
    box.on("POST", "/v1/chat/threads/t1/messages", c.reply);
    point_at(box.url());
    auto id = chat_stream_start(*store, patient, {.thread_id = "t1", .content = "hi"}, record_into(events));
    ASSERT_TRUE(id);
    ASSERT_TRUE(events->wait_count(1));
    patient->stop(*id);
    // The wait of 30 seconds is far below the registry's 120, so in the silent case it can succeed
    // only if the stop itself wakes the reader.
    ASSERT_TRUE(events->wait_ended(std::chrono::seconds(30)));
    EXPECT_EQ(events->texts(), (std::vector<std::string>{first, R"({"type":"done"})"}));
  }
}

TEST_F(StopTest, StopsAreIdempotentAndStreamsIndependent) {
  // An id that is not registered is ignored, so a page may stop a stream without knowing whether
  // it still runs.
  registry->stop("unknown");
  FakeBox box;
  // One wildcard route answers both threads, each with 30 events over about 0.6 seconds.
  box.on("POST", "/v1/chat/threads/*",
         FakeBox::sse(fakebox::trickle(sse_event("stream", R"({"content":"c"})"), 30, std::chrono::milliseconds(20)),
                      Reply::End::Clean));
  point_at(box.url());
  auto a = std::make_shared<Events>(), b = std::make_shared<Events>();
  auto ida = chat_stream_start(*store, registry, {.thread_id = "a", .content = "hi"}, record_into(a));
  auto idb = chat_stream_start(*store, registry, {.thread_id = "b", .content = "hi"}, record_into(b));
  ASSERT_TRUE(ida && idb);
  EXPECT_NE(*ida, *idb);
  // The id is a UUID in its 36-character text form, and the character at index 14 is its version
  // digit, 4 for a random one.
  EXPECT_EQ(ida->size(), 36u);
  EXPECT_EQ((*ida)[14], '4');
  ASSERT_TRUE(a->wait_count(1));
  registry->stop(*ida);
  // The first stop has already removed the entry, so the second finds nothing and must not add
  // another "done" or fail.
  registry->stop(*ida);
  ASSERT_TRUE(a->wait_ended());
  EXPECT_EQ(a->texts().back(), R"({"type":"done"})");
  // The other stream runs to its end (its body ends without "end": one interrupted error).
  ASSERT_TRUE(b->wait_ended());
  // Thirty text events and one interrupted error. Had the stop of the first stream touched this
  // one, the count would be lower.
  EXPECT_EQ(b->texts().size(), 31u);
  // By now the stream has ended by itself, so this is a stop for an entry that is already gone.
  registry->stop(*idb);
  EXPECT_EQ(registry->size(), 0u);
}

// The end of a session stops the streams asked in it, silent ones at once (the box sees their
// connections close while it holds the rest) and with nothing more for the page, not even a
// "done"; a stream of the session that followed goes on to its end.
TEST_F(StopTest, ASessionsEndStopsItsStreamsAndNoOthers) {
  FakeBox box;
  const std::string first = R"({"content":"c","type":"stream"})";
  std::map<std::string, std::shared_ptr<fakebox::Gate>> rest;
  for (const char* thread : {"ended", "next"}) {
    // The gate's limit is long enough that the box does not go on by itself during the waits
    // below.
    rest[thread] = std::make_shared<fakebox::Gate>(std::chrono::seconds(120));
    // The first event is sent at once and the ending waits behind the gate, which leaves the
    // stream silent and open.
    box.on("POST", std::string("/v1/chat/threads/") + thread + "/messages",
           FakeBox::sse({{sse_event("stream", R"({"content":"c"})")}, {kEnd, {}, {}, rest[thread]}}));
  }
  point_at(box.url());
  // An idle time-out far past the waits below.
  auto patient = std::make_shared<StreamRegistry>(std::chrono::seconds(120));
  std::map<std::string, std::shared_ptr<Events>> events;
  for (const char* thread : {"ended", "next"}) {
    // Raised before each start, so the two streams belong to neighbouring sessions, "ended" to the
    // lower serial and "next" to the higher.
    ++session->serial;
    events[thread] = std::make_shared<Events>();
    ASSERT_TRUE(
        chat_stream_start(*store, patient, {.thread_id = thread, .content = "hi"}, record_into(events[thread])));
    ASSERT_TRUE(events[thread]->wait_count(1));
    // Both replies have reached their gates before the session ends, so neither stream has bytes
    // on the way that could wake its reader.
    ASSERT_TRUE(rest[thread]->wait_reached());
  }
  // The serial passed is that of the second stream, and the bound is exclusive: the lower one is
  // stopped and the equal one stays.
  patient->end_sessions_before(session->serial);
  // The gate is still closed, so the box can see the connection go only because the client dropped
  // it, well inside the idle limit.
  ASSERT_TRUE(rest["ended"]->wait_abandoned(1, std::chrono::seconds(30))) << "the transfer is still open";
  ASSERT_TRUE(events["ended"]->wait_ended());
  // The event the page already had, and nothing else: the end of a session is silent, unlike a
  // stop, which says "done".
  EXPECT_EQ(events["ended"]->texts(), std::vector<std::string>{first});
  EXPECT_EQ(patient->size(), 1u);
  rest["next"]->open();
  ASSERT_TRUE(events["next"]->wait_ended());
  EXPECT_EQ(events["next"]->texts(), (std::vector<std::string>{first, R"({"type":"end"})"}));
  // The surviving transfer was not closed and reopened along the way; it ran on one connection to
  // its end.
  EXPECT_EQ(rest["next"]->abandoned(), 0u);
}

// However a stopped stream's answer ended, the page hears of its end once: a chat or playground
// stream says "done" and nothing after it, an incognito stream says nothing.
TEST_F(StopTest, AStoppedStreamSaysDoneOnceHoweverItsAnswerEnded) {
  struct Case {
    const char* name;
    std::string route;
    // The answer's body: one event (a whole line), and no ending of the box's.
    std::string body;
    // Wraps the three start functions, whose arguments differ, so that one loop can drive them
    // with nothing but a channel.
    std::function<Result<std::string, CommandError>(EventSink)> start;
    std::vector<std::string> events;
  };
  const std::string chunk = "data: " + std::string(R"({"choices":[{"delta":{"content":"c"}}]})") + "\n";
  // The text event is missing from the expected lists on purpose. In the first scenario the cut
  // drops it while it is held, and in the second it is not sent before the stop.
  const std::vector<Case> cases = {
      {"chat",
       "/v1/chat/threads/t1/messages",
       sse_event("stream", R"({"content":"c"})"),
       [&](EventSink sink) { return chat_stream_start(*store, registry, {.thread_id = "t1", .content = "hi"}, sink); },
       {R"({"type":"done"})"}},
      {"playground",
       "/v1/chat/completions",
       chunk,
       [&](EventSink sink) { return playground_stream_start(*store, registry, json::object(), sink); },
       {R"({"type":"done"})"}},
      {"incognito",
       "/v1/chat/completions",
       chunk,
       [&](EventSink sink) {
         return incognito_stream_start(*store, registry, {{"user", "hi"}}, std::nullopt, std::nullopt, sink);
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      SCOPED_TRACE("the body ends as the stop lands");
      // The reader holds the answer's event at a page that takes nothing, while the client reads
      // the rest of the answer, its end, and closes the connection; then the stop lands.
      fakebox::RawServer raw({{"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: " +
                               std::to_string(c.body.size()) + "\r\nConnection: close\r\n\r\n" + c.body}},
                             fakebox::RawServer::Then::AwaitClose);
      point_at(raw.url());
      // Without any room the reader blocks on its first event, which fixes the point where the
      // stop finds it.
      auto page = std::make_shared<Page>(0);
      auto id = c.start(Page::channel(page));
      ASSERT_TRUE(id);
      // The order of these waits is the scenario: the reader is held first, then the client
      // finishes the answer, then the stop lands. A stop sent earlier would test an unfinished
      // transfer instead.
      ASSERT_TRUE(page->wait_send_held());
      ASSERT_TRUE(raw.wait_closed_by_client()) << "the client did not read the answer to its end";
      registry->stop(*id);
      ASSERT_TRUE(page->wait_let_go());
      // The held event comes back as cut and is lost. The "done" is queued as a last word, which
      // needs no room, and the end of the body that was already read adds no interrupted error.
      EXPECT_EQ(page->events(), c.events);
    }
    {
      SCOPED_TRACE("the stop lands before the answer's head");
      FakeBox box;
      // Holds the answer back before its head, so the request has arrived but the client has no
      // status yet.
      auto head = box.hold("POST", c.route);
      box.on("POST", c.route, FakeBox::sse({{c.body}}));
      point_at(box.url());
      // There is room to spare here, so an unwanted event would be queued and show up in the
      // comparison.
      auto page = std::make_shared<Page>(8);
      auto id = c.start(Page::channel(page));
      ASSERT_TRUE(id);
      ASSERT_TRUE(head->wait_reached());
      registry->stop(*id);
      ASSERT_TRUE(page->wait_let_go());
      // The stop wins over the missing head: no transport error is reported, and the page hears
      // the same as in the first scenario.
      EXPECT_EQ(page->events(), c.events);
    }
  }
  EXPECT_EQ(registry->size(), 0u);
}

// The box's own ending ("end", or its error) is the stream's last word: a stop after it adds
// nothing, and its cut keeps the ending when the page has not taken it yet.
TEST_F(StopTest, AStopAfterTheBoxsOwnEndingAddsNothing) {
  // Each pair holds the script the box sends and the single text expected at the page.
  const std::vector<std::pair<std::string, std::string>> endings = {
      {sse_event("end", R"({"message_id":"m1"})"), R"({"message_id":"m1","type":"end"})"},
      {sse_event("error", R"({"error":"boom"})"), R"({"error":"boom","type":"error"})"},
  };
  for (const auto& [script, ending] : endings) {
    for (const bool taken : {true, false}) {
      SCOPED_TRACE(ending + (taken ? ", taken by the page" : ", not yet taken"));
      FakeBox box;
      auto rest = std::make_shared<fakebox::Gate>();
      // The comment line behind the gate keeps the body unfinished, so the box's ending comes from
      // the event and not from the close of the answer.
      box.on("POST", "/v1/chat/threads/t1/messages", FakeBox::sse({{script}, {": more\n", {}, {}, rest}}));
      point_at(box.url());
      auto page = std::make_shared<Page>(8);
      auto id = chat_stream_start(*store, registry, {.thread_id = "t1", .content = "hi"}, Page::channel(page));
      ASSERT_TRUE(id);
      // The ending has to be in the queue before the stop; otherwise the stop could come first and
      // the page would get "done" instead.
      ASSERT_TRUE(page->wait_waiting(1));
      ASSERT_TRUE(rest->wait_reached());
      // Taken events are out of reach of a cut, while an event still waiting survives only if it
      // was sent as a last word. Both ways have to give the same result.
      if (taken) page->take();
      registry->stop(*id);
      ASSERT_TRUE(page->wait_let_go());
      EXPECT_EQ(page->events(), std::vector<std::string>{ending});
    }
  }
}

TEST_F(StreamTest, RegistryReplacesADuplicateIdWithoutRaisingTheOldFlag) {
  // A registry of its own, with flags that no reader watches, so just the bookkeeping is tested.
  StreamRegistry r;
  CancelFlag first = r.register_stream("x");
  // The id now belongs to the second flag. The first stays with its holder but can no longer be
  // reached through the registry.
  CancelFlag second = r.register_stream("x");
  r.stop("x");
  // The replaced stream is left running: registering over it does not stop it, and neither does a
  // stop by id.
  EXPECT_FALSE(first->load());
  EXPECT_TRUE(second->load());
  EXPECT_FALSE(r.contains("x"));
}

TEST_F(StreamTest, RequestShapes) {
  FakeBox box;
  box.on("POST", "/v1/chat/threads/*", FakeBox::sse({{kEnd}}));
  box.on("POST", "/v1/chat/completions", FakeBox::sse({{"data: [DONE]\n"}}));
  point_at(box.url());
  // The assertions return from the lambda alone, not from the test. Waiting for each stream to end
  // before the next starts fixes the order of the recorded requests, which the indexes below rely
  // on.
  auto run = [](auto started, const std::shared_ptr<Events>& e) {
    ASSERT_TRUE(started);
    ASSERT_TRUE(e->wait_ended());
  };
  auto e = std::make_shared<Events>();
  // The false switch, the empty model and the empty list are all set explicitly, so that their
  // presence in the body shows that "empty" is not treated as "not given".
  run(chat_stream_start(*store, registry,
                        {.thread_id = "../x?y",
                         .content = "hi",
                         .enable_search = false,
                         .model_id = "",
                         .attachment_ids = std::vector<std::string>{},
                         .time_zone = "Europe/Oslo"},
                        record_into(e)),
      e);
  e = std::make_shared<Events>();
  run(incognito_stream_start(*store, registry, {{"user", "a"}, {"assistant", "b"}}, std::nullopt, true, record_into(e)),
      e);
  e = std::make_shared<Events>();
  // Search is passed as false here and as true in the call before; the header checks below rely on
  // that difference.
  run(incognito_stream_start(*store, registry, {{"user", "a"}}, "m1", false, record_into(e)), e);
  e = std::make_shared<Events>();
  // The body asks for no streaming and has its keys out of order at two levels, to show what the
  // start changes.
  run(playground_stream_start(*store, registry, json::parse(R"({"stream":false,"b":1,"a":{"d":1,"c":2}})"),
                              record_into(e)),
      e);
  e = std::make_shared<Events>();
  run(playground_stream_start(*store, registry, json::parse("[1,2]"), record_into(e)), e);
  e = std::make_shared<Events>();
  run(playground_stream_start(*store, registry, json(nullptr), record_into(e)), e);

  auto reqs = box.requests();
  ASSERT_EQ(reqs.size(), 6u);
  // The thread id is encoded as one path segment: the slash and the question mark are escaped, so
  // the id can neither change the path nor begin a query. The dots are left as they are.
  EXPECT_EQ(reqs[0].target, "/v1/chat/threads/..%2Fx%3Fy/messages");
  EXPECT_EQ(reqs[0].body,
            R"({"attachment_ids":[],"content":"hi","enable_search":false,"model_id":"","time_zone":"Europe/Oslo"})");
  // These three headers are the same for the chat, incognito and playground requests.
  for (const auto& r : reqs) {
    EXPECT_EQ(r.header("accept"), "text/event-stream");
    EXPECT_EQ(r.header("authorization"), "Bearer tok-1");
    EXPECT_EQ(r.header("content-type"), "application/json");
  }
  // Without a model the key is left out altogether; it is not sent as null or as an empty text.
  EXPECT_EQ(reqs[1].body,
            R"({"messages":[{"content":"a","role":"user"},{"content":"b","role":"assistant"}],"stream":true})");
  EXPECT_EQ(reqs[1].header("x-tavro-incognito"), "1");
  // Search travels as a header for incognito streams, while a chat stream carries it in the body
  // as enable_search.
  EXPECT_EQ(reqs[1].header("x-tavro-search"), "1");
  EXPECT_EQ(reqs[2].body, R"({"messages":[{"content":"a","role":"user"}],"model":"m1","stream":true})");
  EXPECT_EQ(reqs[2].header("x-tavro-incognito"), "1");
  // Switched off means no header at all, not a header with another value.
  EXPECT_EQ(reqs[2].header("x-tavro-search"), std::nullopt);
  // The caller's "stream":false is overwritten with true, since the answer is read as a stream,
  // and the keys are sorted at both levels.
  EXPECT_EQ(reqs[3].body, R"({"a":{"c":2,"d":1},"b":1,"stream":true})");
  EXPECT_EQ(reqs[3].header("x-tavro-incognito"), std::nullopt);
  // A body that is not an object has no place for a stream key, so the array and the null are sent
  // as they came.
  EXPECT_EQ(reqs[4].body, "[1,2]");
  EXPECT_EQ(reqs[5].body, "null");
}

TEST_F(StreamTest, WithoutASessionNothingIsRegisteredOrSent) {
  sign_out();
  FakeBox box;
  point_at(box.url());
  auto id = chat_stream_start(*store, registry, {.thread_id = "t1", .content = "hi"},
                              record_into(std::make_shared<Events>()));
  ASSERT_FALSE(id);
  // The missing session is reported by the start itself, so the caller gets an error result and no
  // id to wait on.
  EXPECT_EQ(id.error(), CommandError::auth_required());
  EXPECT_FALSE(playground_stream_start(*store, registry, json::object(), record_into(std::make_shared<Events>())));
  EXPECT_FALSE(incognito_stream_start(*store, registry, {}, std::nullopt, std::nullopt,
                                      record_into(std::make_shared<Events>())));
  EXPECT_EQ(registry->size(), 0u);
  // The box sees no connection at all, so the session is checked before the client is used.
  EXPECT_EQ(box.connections(), 0);
}

// Whatever fails at the start (the client, the address, the connection), no entry outlives
// it: either the start fails and removes the id it registered, or the reader says why and
// removes it. A later start works as usual.
TEST_F(StreamTest, AStartThatCannotReachTheBoxLeavesNoEntry) {
  // The addresses fail at different stages: nothing answering at the port, text that is no URL, an
  // unclosed bracket in the host, and a scheme other than HTTP.
  for (const char* url : {"http://127.0.0.1:1", "not a url", "http://[::1", "ftp://127.0.0.1/"}) {
    SCOPED_TRACE(url);
    point_at(url);
    auto events = std::make_shared<Events>();
    auto id = chat_stream_start(*store, registry, {.thread_id = "t1", .content = "hi"}, record_into(events));
    // Either outcome is accepted. When the start succeeds, the reader has to report the failure as
    // exactly one transport error; when it fails, there is no stream to wait for.
    if (id) {
      ASSERT_TRUE(events->wait_ended());
      auto got = events->texts();
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(json::parse(got[0])["error_code"], "transport") << got[0];
    }
    // Checked after each address, so a leftover entry is traced to the one that caused it.
    EXPECT_EQ(registry->size(), 0u);
  }
  FakeBox box;
  // A normal stream through the same registry and store shows that the failed starts left nothing
  // behind that would hinder the next one.
  EXPECT_EQ(chat_events(box, FakeBox::sse({{sse_event("stream", R"({"content":"Hi"})") + kEnd}})),
            (std::vector<std::string>{R"({"content":"Hi","type":"stream"})", R"({"type":"end"})"}));
  EXPECT_EQ(registry->size(), 0u);
}

}  // namespace
}  // namespace tavro::chat
