/*
 * Exercises the command table and dispatch_command: exact name lookup, the thread a handler runs
 * on, the replies that handler failures turn into, and the resolving of channel arguments. Each
 * test fills its own CommandTable with small lambdas, then calls through call_command when only
 * the answer matters, or through dispatch_command directly when the return value, the thread or
 * the responder is under test. An Invocation carries the name, the JSON arguments, the responder
 * and the channel factory, in that order. Several lambdas capture test locals by reference, so
 * their answer has to be in before those locals are read or destroyed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ipc/dispatch.h"
#include "support/call_command.h"

namespace tavro::ipc {
namespace {

using tavro::testing::call_command;
using namespace ::tavro::testing::matchers;

CommandTable name_table() {
  CommandTable t;
  t.add("chat_me", Mode::Async, {}, [](const ArgReader&, AppContext&) { return Reply::value("me"); });
  t.add("chat_uploads_delete_permanent", Mode::Sync, {}, [](const ArgReader&, AppContext&) { return Reply::null(); });
  return t;
}

TEST(Dispatch, FindsCommandsByTheirExactName) {
  CommandTable t = name_table();
  auto shortest = call_command(t, "chat_me", nlohmann::json::object());
  EXPECT_EQ(shortest.json, "\"me\"");
  auto longest = call_command(t, "chat_uploads_delete_permanent", nlohmann::json::object());
  EXPECT_TRUE(longest.ok);
  EXPECT_EQ(longest.json, "null");

  // Near misses by case, surrounding whitespace, one character too few or too many, and the empty
  // name. The last entry needs its explicit length of 8: built from the bare literal, the string
  // would stop at the NUL, equal "chat_me" and be found.
  for (std::string near :
       std::vector<std::string>{"Chat_me", "CHAT_ME", "chat_me ", " chat_me", "chat_m", "chat_mee", "chat_me\n", "",
                                "chat_uploads_delete_permanen", "Chat_uploads_delete_permanent",
                                "chat_uploads_delete_permanent ", std::string("chat_me\0", 8)}) {
    bool answered = false;
    static AppContext ctx;
    // An unknown name is reported through the false return alone; the responder must stay
    // uncalled, so the caller is the one to produce the not-found answer.
    Invocation inv{near, nlohmann::json::object(), [&](Reply) { answered = true; }, {}};
    EXPECT_FALSE(dispatch_command(t, ctx, std::move(inv))) << near;
    EXPECT_FALSE(answered) << near;
  }
  // The name goes into the text verbatim, so its trailing space and the template's own space give
  // two in a row.
  EXPECT_EQ(not_found_text("chat_me "), "Command chat_me  not found");
  EXPECT_EQ(not_found_text(""), "Command  not found");
  EXPECT_EQ(not_allowed_text("plugin:shell|open"), "Command plugin:shell|open not allowed by ACL");
}

TEST(Dispatch, SyncCommandsAnswerBeforeDispatchReturns) {
  CommandTable t;
  std::thread::id ran_on;
  t.add("box_current", Mode::Sync, {}, [&](const ArgReader&, AppContext&) {
    ran_on = std::this_thread::get_id();
    return Reply::null();
  });
  static AppContext ctx;
  std::optional<Reply> got;
  // Nothing waits between this call and the read of `got`, so the test passes only if the
  // responder has already run when dispatch returns.
  ASSERT_TRUE(dispatch_command(t, ctx, Invocation{"box_current", {}, [&](Reply r) { got = std::move(r); }, {}}));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->json, "null");
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(Dispatch, AsyncCommandsRunOffTheCallingThread) {
  CommandTable t;
  // Written on the handler's thread and read on the caller's, hence atomic.
  std::atomic<bool> off{false};
  auto caller = std::this_thread::get_id();
  t.add("chat_list_models", Mode::Async, {}, [&](const ArgReader&, AppContext&) {
    off = std::this_thread::get_id() != caller;
    return Reply::value(nlohmann::json::array());
  });
  auto c = call_command(t, "chat_list_models", {});
  EXPECT_TRUE(off);
  EXPECT_EQ(c.json, "[]");
}

TEST(Dispatch, FailuresKeepTheirShape) {
  CommandTable t;
  t.add("fails", Mode::Async, {},
        [](const ArgReader&, AppContext&) { return Reply::error(CommandError::from_status(404, "")); });
  // The explicit return type is needed because a body that only throws would be deduced as void.
  t.add("throws", Mode::Async, {}, [](const ArgReader&, AppContext&) -> Reply { throw std::runtime_error("boom"); });
  // An int is not a std::exception and has no what(), so only the code is checked below, not a
  // message.
  t.add("throws_sync", Mode::Sync, {}, [](const ArgReader&, AppContext&) -> Reply { throw 42; });
  t.add("result", Mode::Async, {}, [](const ArgReader&, AppContext&) {
    return Reply::from(Result<std::vector<std::string>, CommandError>(std::vector<std::string>{"a"}));
  });

  auto fails = call_command(t, "fails", {});
  EXPECT_FALSE(fails.ok);
  EXPECT_THAT(fails, FailsWith("not_found", "HTTP 404"));

  auto thrown = call_command(t, "throws", {});
  EXPECT_FALSE(thrown.ok);
  EXPECT_THAT(thrown, FailsWith("internal_error", "Background task failed: boom"));

  auto sync = call_command(t, "throws_sync", {});
  EXPECT_EQ(nlohmann::json::parse(sync.json)["code"], "internal_error");

  auto result = call_command(t, "result", {});
  EXPECT_EQ(result.json, R"(["a"])");
}

TEST(Dispatch, AThrowingResponderStaysInside) {
  CommandTable t;
  t.add("sync", Mode::Sync, {}, [](const ArgReader&, AppContext&) { return Reply::null(); });
  static AppContext ctx;
  // Here the handler succeeds and the responder throws; the next call has no responder at all.
  // Neither may let an exception out to the caller.
  EXPECT_NO_THROW(dispatch_command(t, ctx, Invocation{"sync", {}, [](Reply) { throw std::runtime_error("x"); }, {}}));
  EXPECT_NO_THROW(dispatch_command(t, ctx, Invocation{"sync", {}, {}, {}}));
}

// A channel that records what it is sent.
struct RecordingChannel : Channel {
  std::mutex mu;
  std::vector<std::string> events;
  Sent send(std::string e) override {
    std::lock_guard lock(mu);
    events.push_back(std::move(e));
    return Sent::Queued;
  }
  // Takes no lock itself: send() locks `mu`, and a std::mutex must not be locked twice by one
  // thread.
  void send_last(std::string e) override { send(std::move(e)); }
  void cut() override {}
  void close() override {}
};

TEST(Dispatch, ChannelsComeFromTheCallsFactory) {
  CommandTable t;
  t.add("chat_stream_start", Mode::Async, {{"onEvent", ArgKind::Channel}}, [](const ArgReader& a, AppContext&) {
    ChannelPtr ch = a.channel("onEvent");
    ch->send(R"({"type":"start"})");
    ch->send(R"({"type":"done"})");
    return Reply::value("s1");
  });
  auto channel = std::make_shared<RecordingChannel>();
  std::vector<std::int64_t> asked;
  // Hands out the same channel for any id and notes the id, so `asked` being {7} proves one
  // request with the page's number.
  ChannelFactory factory = [&](std::int64_t id) -> ChannelPtr {
    asked.push_back(id);
    return channel;
  };
  auto c = call_command(t, "chat_stream_start", {{"onEvent", {{"__channel", 7}}}}, factory);
  EXPECT_EQ(c.json, "\"s1\"");
  EXPECT_EQ(asked, std::vector<std::int64_t>{7});
  EXPECT_EQ(channel->events, (std::vector<std::string>{R"({"type":"start"})", R"({"type":"done"})"}));

  // 0 and -3 are integers but out of range, so they fail as values; 1.5 is no integer, so the
  // whole object fails as a type.
  const std::pair<nlohmann::json, std::string> refused[] = {
      {{{"onEvent", {{"__channel", 0}}}}, "invalid value: expected a positive channel id"},
      {{{"onEvent", {{"__channel", -3}}}}, "invalid value: expected a positive channel id"},
      {{{"onEvent", {{"__channel", 1.5}}}}, "invalid type: map, expected a channel reference"},
      {{{"onEvent", "x"}}, "invalid type: string \"x\", expected a channel reference"},
      {{{"onEvent", nullptr}}, "invalid type: null, expected a channel reference"},
      {nlohmann::json::object(), "command chat_stream_start missing required key onEvent"},
  };
  for (const auto& [args, why] : refused) {
    auto r = call_command(t, "chat_stream_start", args, factory);
    EXPECT_EQ(r.json, nlohmann::json("invalid args `onEvent` for command `chat_stream_start`: " + why).dump())
        << args.dump();
  }
  // No factory for this call: refused, not crashed.
  auto none = call_command(t, "chat_stream_start", {{"onEvent", {{"__channel", 2}}}});
  EXPECT_FALSE(none.ok);
}

}  // namespace
}  // namespace tavro::ipc
