/*
 * Runs commands through call_command against small CommandTables and checks how their arguments
 * are decoded. Each command declares its keys with an ArgKind; these are decoded in declared order
 * before the body runs, and the first failure becomes the reply. The bodies are lambdas that read
 * through an ArgReader, note what they got and count their runs, so a test can tell a refusal from
 * a body that ran. They hold references to the test's locals, which must outlive the table.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "ipc/dispatch.h"
#include "support/call_command.h"

namespace tavro::ipc {
namespace {

using tavro::testing::call_command;

// A stand-in for box_reconnect with the argument kinds the commands use.
struct Seen {
  // Raised by a body once its reads are done, so zero means that no body got through. It is atomic
  // because the table also holds Async commands, whose bodies may run on another thread.
  std::atomic<int> runs{0};
  std::string host;
  std::uint16_t port = 0;
  std::optional<std::string> name;
  std::optional<std::uint32_t> days;
  nlohmann::json value;
};

// The lambdas capture seen by reference, so the caller must keep it alive as long as the table is
// used.
CommandTable table(Seen& seen) {
  CommandTable t;
  t.add("box_reconnect", Mode::Async,
        {{"host", ArgKind::Text}, {"port", ArgKind::U16}, {"name", ArgKind::OptText}, {"days", ArgKind::OptU32}},
        [&seen](const ArgReader& a, AppContext&) {
          seen.host = a.text("host");
          seen.port = a.u16("port");
          seen.name = a.opt_text("name");
          seen.days = a.opt_u32("days");
          ++seen.runs;
          return Reply::null();
        });
  t.add("box_forget_recent", Mode::Sync, {{"port", ArgKind::U16}}, [&seen](const ArgReader& a, AppContext&) {
    seen.port = a.u16("port");
    ++seen.runs;
    return Reply::null();
  });
  // ArgKind::Value takes whatever JSON the key holds, null included; only a missing key is
  // refused.
  t.add("chat_completions", Mode::Async, {{"body", ArgKind::Value}}, [&seen](const ArgReader& a, AppContext&) {
    seen.value = a.value("body");
    ++seen.runs;
    return Reply::value(seen.value);
  });
  // The reply is the number of bytes. Each element has to fit a u8, so 255 is the largest value
  // allowed and 256 is refused.
  t.add("skills_upload_own_resource", Mode::Async, {{"bytes", ArgKind::Bytes}},
        [&seen](const ArgReader& a, AppContext&) {
          auto b = a.bytes("bytes");
          ++seen.runs;
          return Reply::value(b.size());
        });
  t.add("account_get_usage", Mode::Async, {{"days", ArgKind::OptU32}}, [&seen](const ArgReader& a, AppContext&) {
    seen.days = a.opt_u32("days");
    ++seen.runs;
    return Reply::null();
  });
  t.add("chat_update_thread", Mode::Async, {{"tags", ArgKind::OptTextList}}, [&seen](const ArgReader& a, AppContext&) {
    auto tags = a.opt_text_list("tags");
    ++seen.runs;
    // An absent list is answered with null and not with an empty array, so the two stay
    // distinguishable.
    return Reply::value(tags ? nlohmann::json(*tags) : nlohmann::json());
  });
  t.add("auth_list", Mode::Async, {{"n", ArgKind::I64}}, [&seen](const ArgReader& a, AppContext&) {
    auto n = a.i64("n");
    ++seen.runs;
    return Reply::value(n);
  });
  return t;
}

struct Refusal {
  std::string cmd;
  nlohmann::json args;
  std::string text;
};

// A wrong kind of JSON is an "invalid type", while an integer outside the range is an "invalid
// value": the string "443" is the first for a u16, and 70000 is the second because the limit is
// 65535. The rows pin the exact wording, so changing a message in the decoder means changing it
// here.
TEST(Args, RefusalsNameTheKeyAndTheMismatch) {
  const nlohmann::json host = "10.0.0.2";
  // Some rows sit right on a limit: 4294967296 is 2^32, one more than a u32 holds, and
  // 9223372036854775808 is 2^63, one more than an i64 holds. 443.0 is refused although it has no
  // fraction, because a floating point number is never taken as an integer. A null args value
  // behaves like an empty object, so the first declared key is reported missing.
  const Refusal cases[] = {
      {"box_reconnect",
       {{"host", host}},
       "invalid args `port` for command `box_reconnect`: command box_reconnect missing required key port"},
      {"box_forget_recent", nlohmann::json::object(),
       "invalid args `port` for command `box_forget_recent`: command box_forget_recent missing required key port"},
      {"box_reconnect",
       {{"host", host}, {"port", "443"}},
       "invalid args `port` for command `box_reconnect`: invalid type: string \"443\", expected u16"},
      {"box_reconnect",
       {{"host", host}, {"port", nullptr}},
       "invalid args `port` for command `box_reconnect`: invalid type: null, expected u16"},
      {"box_reconnect",
       {{"host", host}, {"port", 70000}},
       "invalid args `port` for command `box_reconnect`: invalid value: integer `70000`, expected u16"},
      {"box_reconnect",
       {{"host", host}, {"port", -1}},
       "invalid args `port` for command `box_reconnect`: invalid value: integer `-1`, expected u16"},
      {"box_reconnect",
       {{"host", host}, {"port", 443.5}},
       "invalid args `port` for command `box_reconnect`: invalid type: floating point `443.5`, expected u16"},
      {"box_reconnect",
       {{"host", host}, {"port", 443.0}},
       "invalid args `port` for command `box_reconnect`: invalid type: floating point `443.0`, expected u16"},
      {"box_reconnect",
       {{"host", nullptr}, {"port", 443}},
       "invalid args `host` for command `box_reconnect`: invalid type: null, expected a string"},
      {"box_reconnect",
       {{"host", 5}, {"port", 443}},
       "invalid args `host` for command `box_reconnect`: invalid type: integer `5`, expected a string"},
      // Arguments are decoded in declared order: the first failing one is named.
      {"box_reconnect", nlohmann::json::object(),
       "invalid args `host` for command `box_reconnect`: command box_reconnect missing required key host"},
      {"box_reconnect", nullptr,
       "invalid args `host` for command `box_reconnect`: command box_reconnect missing required key host"},
      {"box_reconnect",
       {{"host", host}, {"port", 443}, {"name", false}},
       "invalid args `name` for command `box_reconnect`: invalid type: boolean `false`, expected a string"},
      {"account_get_usage",
       {{"days", -1}},
       "invalid args `days` for command `account_get_usage`: invalid value: integer `-1`, expected u32"},
      {"account_get_usage",
       {{"days", 2.5}},
       "invalid args `days` for command `account_get_usage`: invalid type: floating point `2.5`, expected u32"},
      {"account_get_usage",
       {{"days", "30"}},
       "invalid args `days` for command `account_get_usage`: invalid type: string \"30\", expected u32"},
      {"account_get_usage",
       {{"days", 4294967296}},
       "invalid args `days` for command `account_get_usage`: invalid value: integer `4294967296`, expected u32"},
      {"chat_completions", nlohmann::json::object(),
       "invalid args `body` for command `chat_completions`: command chat_completions missing required key body"},
      {"skills_upload_own_resource",
       {{"bytes", {0, 256}}},
       "invalid args `bytes` for command `skills_upload_own_resource`: invalid value: integer `256`, expected u8"},
      {"skills_upload_own_resource",
       {{"bytes", nullptr}},
       "invalid args `bytes` for command `skills_upload_own_resource`: invalid type: null, expected a sequence"},
      {"chat_update_thread",
       {{"tags", {"a", 1}}},
       "invalid args `tags` for command `chat_update_thread`: invalid type: integer `1`, expected a string"},
      {"auth_list",
       {{"n", 9223372036854775808ull}},
       "invalid args `n` for command `auth_list`: invalid value: integer `9223372036854775808`, expected i64"},
  };
  for (const auto& c : cases) {
    // Every case gets its own Seen and table, so the run count belongs to that case alone.
    Seen seen;
    CommandTable t = table(seen);
    auto r = call_command(t, c.cmd, c.args);
    EXPECT_FALSE(r.ok);
    // A refusal is a plain JSON string, never a CommandError object.
    EXPECT_EQ(r.json, nlohmann::json(c.text).dump()) << c.args.dump();
    EXPECT_EQ(seen.runs, 0) << "the body ran for " << c.args.dump();
  }
}

TEST(Args, OptionalNullIsAbsentAndExtraKeysAreIgnored) {
  // The three calls must look the same to the body: optional keys left out, optional keys set to
  // null, and unknown keys added. "Port" counts as unknown because keys are case-sensitive; its
  // string value would otherwise be refused as a u16.
  for (nlohmann::json args : {nlohmann::json{{"host", "h"}, {"port", 443}},
                              nlohmann::json{{"host", "h"}, {"port", 443}, {"name", nullptr}, {"days", nullptr}},
                              nlohmann::json{{"host", "h"}, {"port", 443}, {"Port", "x"}, {"extra", {1, 2}}}}) {
    Seen seen;
    CommandTable t = table(seen);
    auto r = call_command(t, "box_reconnect", args);
    EXPECT_TRUE(r.ok) << r.json;
    EXPECT_EQ(seen.runs, 1);
    EXPECT_EQ(seen.port, 443);
    EXPECT_FALSE(seen.name);
    EXPECT_FALSE(seen.days);
  }
  Seen seen;
  CommandTable t = table(seen);
  // 4294967295 is 2^32 - 1, the largest u32, and must be accepted; the refusal table holds the
  // next number up.
  auto max = call_command(t, "account_get_usage", {{"days", 4294967295u}});
  ASSERT_TRUE(max.ok);
  EXPECT_EQ(seen.days, 4294967295u);
}

TEST(Args, JsonValueArgumentsPassThroughAsGiven) {
  Seen seen;
  CommandTable t = table(seen);
  // Null is a value like any other here: the body runs and sees it, whereas for a Text or U16
  // argument null is refused.
  auto null_body = call_command(t, "chat_completions", {{"body", nullptr}});
  ASSERT_TRUE(null_body.ok);
  EXPECT_TRUE(seen.value.is_null());
  EXPECT_EQ(null_body.json, "null");
  auto body =
      call_command(t, "chat_completions", {{"body", {{"b", 1}, {"a", {{"d", 1e2}, {"c", 18446744073709551615ull}}}}}});
  ASSERT_TRUE(body.ok);
  // The keys come back sorted because nlohmann::json keeps objects in an ordered map. 1e2 stays
  // floating point and prints as 100.0, and 18446744073709551615, which is 2^64 - 1, keeps every
  // digit because it is held as an unsigned integer and not as a double.
  EXPECT_EQ(body.json, R"({"a":{"c":18446744073709551615,"d":100.0},"b":1})");
}

// The declaration is what the page is held to (the interface's browser tests check their calls
// against it): every declared argument is decoded, in order, before the body runs, also one the
// body reads late or not at all; a body that reads an undeclared one is a fault of ours.
TEST(Args, TheDeclarationDecidesBeforeTheBody) {
  std::atomic<int> runs{0};
  CommandTable t;
  // The body reads only id, yet a call without format must be refused, which shows that decoding
  // follows the declaration and not the reads.
  t.add("chat_export_thread", Mode::Async, {{"id", ArgKind::Text}, {"format", ArgKind::Text}},
        [&runs](const ArgReader& a, AppContext&) {
          ++runs;
          return Reply::value(a.text("id"));
        });
  // The body asks for threadId although only id is declared.
  t.add("chat_get_thread", Mode::Sync, {{"id", ArgKind::Text}}, [&runs](const ArgReader& a, AppContext&) {
    ++runs;
    return Reply::value(a.text("threadId"));
  });
  // TextRecords also lists the fields that each record must have, all of them strings.
  t.add("incognito_stream_start", Mode::Sync, {{"messages", ArgKind::TextRecords, {"role", "content"}}},
        [&runs](const ArgReader& a, AppContext&) {
          ++runs;
          return Reply::value(a.text_records("messages").size());
        });

  // A field missing inside a record is worded "missing field", unlike a missing top-level key, and
  // the error still names the argument messages and not the field's position.
  const Refusal refused[] = {
      {"chat_export_thread",
       {{"id", "t1"}},
       "invalid args `format` for command `chat_export_thread`: command chat_export_thread missing required key "
       "format"},
      {"incognito_stream_start",
       {{"messages", {{{"role", "user"}}}}},
       "invalid args `messages` for command `incognito_stream_start`: missing field `content`"},
      {"incognito_stream_start",
       {{"messages", {{{"role", "user"}, {"content", 5}}}}},
       "invalid args `messages` for command `incognito_stream_start`: invalid type: integer `5`, expected a string"},
      {"incognito_stream_start",
       {{"messages", {"hi"}}},
       "invalid args `messages` for command `incognito_stream_start`: invalid type: string \"hi\", expected a struct"},
  };
  for (const auto& c : refused) {
    auto r = call_command(t, c.cmd, c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.json, nlohmann::json(c.text).dump()) << c.args;
  }
  // Checked before the valid call below, which raises the count.
  EXPECT_EQ(runs, 0);

  auto ok = call_command(t, "incognito_stream_start", {{"messages", {{{"role", "user"}, {"content", "hi"}}}}});
  ASSERT_TRUE(ok.ok);
  // The reply is the number of records decoded.
  EXPECT_EQ(ok.json, "1");

  // The caller does send threadId, so the failure comes from the missing declaration and not from
  // a missing key. The reply carries internal_error, which sets it apart from the plain refusal
  // strings above.
  auto undeclared = call_command(t, "chat_get_thread", {{"id", "t1"}, {"threadId", "t1"}});
  EXPECT_FALSE(undeclared.ok);
  EXPECT_NE(undeclared.json.find("internal_error"), std::string::npos) << undeclared.json;
  EXPECT_NE(undeclared.json.find("reads `threadId` as text without declaring it"), std::string::npos);
}

}  // namespace
}  // namespace tavro::ipc
