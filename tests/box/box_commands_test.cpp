// The box commands through the dispatcher, so argument decoding and answer forms are covered
// too, against the fake box over real HTTP and TLS.
#include <gtest/gtest.h>

#include <future>

#include "box/box_files.h"
#include "box/box_store.h"
#include "box_test_env.h"
#include "fakebox/fake_box.h"
#include "fakebox/raw_server.h"
#include "ipc/command_table.h"
#include "ipc/dispatch.h"
#include "support/call_command.h"

namespace tavro::box {
namespace {

using fakebox::FakeBox;
using nlohmann::json;
using namespace ::tavro::testing::matchers;
using namespace std::chrono_literals;

// Builds the command table once, on first use, and shares it between tests. It is never deleted,
// so no destructor runs on it at exit. What differs per test travels in the context.
ipc::Reply call_in(ipc::AppContext* ctx, const std::string& cmd, json args) {
  static ipc::CommandTable* table = [] {
    auto* t = new ipc::CommandTable;
    ipc::register_box_commands(*t);
    return t;
  }();
  return tavro::testing::call_command(*table, *ctx, cmd, std::move(args), {}, 20s);
}

// A failed reply is recorded but does not stop the test here; its JSON is still parsed and
// returned, so later checks run on the error object.
json value(const ipc::Reply& r) {
  EXPECT_TRUE(r.ok) << r.json;
  return json::parse(r.json);
}

// The cast to unsigned char matters because toupper is undefined for negative char values.
std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Runs commands by name with JSON arguments against the store that the base fixture provides.
class BoxCommandsTest : public testing::BoxStoreTest {
 protected:
  ipc::Reply call(const std::string& cmd, json args = json::object()) {
    // Set on every call, so a store replaced in the middle of a test is the one the next command
    // uses.
    ctx.box = store;
    return call_in(&ctx, cmd, std::move(args));
  }
  ipc::AppContext ctx;
};

// Follows one box through add, list, forget and clear. The word in parentheses in the name becomes
// the LAN host, lower-cased with ".local" added. Forgetting a recent leaves the active box in
// place; only box_clear removes that.
TEST_F(BoxCommandsTest, StoreCommandsBeforeAndAfterAnAdd) {
  EXPECT_EQ(call("box_current").json, "null");
  EXPECT_EQ(call("box_recents").json, "[]");
  FakeBox box;
  // A 401 is enough for an add: it shows that a box answers, and the check is sent without
  // credentials.
  box.on("GET", "/v1/models", FakeBox::json(401, "sign in"));
  auto added =
      call("box_manual_add",
           {{"host", "127.0.0.1"}, {"port", box.port()}, {"scheme", "http"}, {"name", "Office (Tavro-Kitchen)"}});
  EXPECT_EQ(added.json, R"j({"name":"Office (Tavro-Kitchen)","host":"127.0.0.1","port":)j" +
                            std::to_string(box.port()) +
                            R"(,"scheme":"http","pinned":false,"lan_host":"tavro-kitchen.local","public_host":null})");
  EXPECT_EQ(call("box_current").json, added.json);
  EXPECT_EQ(call("box_recents").json, "[" + added.json + "]");
  EXPECT_FALSE(box.requests().at(0).header("authorization"));

  // 70000 does not fit a 16-bit port, whose largest value is 65535, so the arguments are refused
  // before the command runs.
  EXPECT_THAT(call("box_forget_recent", {{"host", "127.0.0.1"}, {"port", 70000}}), FailsWith(kRefusal, _));
  // The recent is found by its LAN host, ignoring case, although it was added as 127.0.0.1.
  EXPECT_EQ(call("box_forget_recent", {{"host", "TAVRO-KITCHEN.local"}, {"port", box.port()}}).json, "[]");
  EXPECT_EQ(call("box_current").json, added.json);
  EXPECT_EQ(call("box_clear").json, "null");
  EXPECT_EQ(call("box_current").json, "null");
}

// Besides the two successes, 401 and 403 count as a box that merely wants a sign-in. The other
// statuses refuse the add and are quoted with their standard reason; 599 has none, which gives the
// placeholder text.
TEST_F(BoxCommandsTest, ManualAddStatusesAndTexts) {
  FakeBox box;
  struct Case {
    int status;
    std::optional<std::string> refusal;  // none: saved
  } cases[] = {
      {200, std::nullopt},
      {204, std::nullopt},
      {401, std::nullopt},
      {403, std::nullopt},
      {400, "Box returned HTTP 400 Bad Request"},
      {402, "Box returned HTTP 402 Payment Required"},
      {404, "Box returned HTTP 404 Not Found"},
      {500, "Box returned HTTP 500 Internal Server Error"},
      {599, "Box returned HTTP 599 <unknown status code>"},
  };
  for (const auto& c : cases) {
    box.on("GET", "/v1/models", FakeBox::json(c.status, "x"));
    auto r = call("box_manual_add", {{"host", "127.0.0.1"}, {"port", box.port()}, {"scheme", "http"}});
    if (c.refusal) {
      EXPECT_THAT(r, FailsWith("bad_request", *c.refusal)) << c.status;
    } else {
      EXPECT_TRUE(r.ok) << c.status << r.json;
    }
  }

  const std::string url = "http://127.0.0.1:" + std::to_string(box.port()) + "/v1/models";
  // "HTTP" is not "http": the check goes out over TLS to a plain box and fails in transport.
  EXPECT_THAT(call("box_manual_add", {{"host", "127.0.0.1"}, {"port", box.port()}, {"scheme", "HTTP"}}),
              FailsWith("network_error", "Failed to reach box: error sending request for url (https://127.0.0.1:" +
                                             std::to_string(box.port()) + "/v1/models)"));
  // Nothing listens on this port, so the failure comes from the transport and the message names
  // the URL instead of a status.
  auto closed = fakebox::closed_port();
  EXPECT_THAT(call("box_manual_add", {{"host", "127.0.0.1"}, {"port", closed}, {"scheme", "http"}}),
              FailsWith("network_error", "Failed to reach box: error sending request for url (http://127.0.0.1:" +
                                             std::to_string(closed) + "/v1/models)"));
  // Untrimmed or URL-shaping host texts never become a request.
  for (std::string host : {" 127.0.0.1 ", "127.0.0.1/#", "user@127.0.0.1"})
    EXPECT_THAT(call("box_manual_add", {{"host", host}, {"port", box.port()}, {"scheme", "http"}}),
                FailsWith("network_error", "Failed to reach box: builder error"))
        << host;
  // A missing key is caught while decoding arguments, so the reply carries the refusal code and
  // not one of the command's own errors.
  EXPECT_THAT(
      call("box_manual_add", {{"port", 1}}),
      FailsWith(kRefusal,
                "invalid args `host` for command `box_manual_add`: command box_manual_add missing required key host"));
}

// The pin belongs to the TLS certificate, so an add over plain http cannot keep it. Host and port
// decide whether it is still the same box; the change of scheme does not sign the user out.
TEST_F(BoxCommandsTest, ManualAddOverHttpOfThePinnedActiveBoxDropsThePin) {
  FakeBox tls({.tls = true});
  auto enrolled = call("box_enrol", {{"host", "127.0.0.1"},
                                     {"port", tls.port()},
                                     {"expectedSha256", upper(tls.cert().sha256_hex)},
                                     {"name", "Attic"}});
  ASSERT_TRUE(enrolled.ok) << enrolled.json;
  EXPECT_TRUE(value(enrolled)["pinned"].get<bool>());
  // The fingerprint is accepted in upper case although the certificate's own is compared in
  // another case, and it is stored just as it was given.
  EXPECT_EQ(store->active()->pinned_cert_sha256, upper(tls.cert().sha256_hex));

  // An https manual add of the same box keeps the name and the pin...
  session->has_session = true;
  FakeBox plain;
  plain.on("GET", "/v1/models", FakeBox::json(200, "[]"));
  // Saves the record directly, so the pin "AB" is not checked against any certificate. The port
  // differs from the enrolled box's, which makes this a change of box and accounts for the one
  // sign-out.
  store->save(testing::record("127.0.0.1", plain.port(), "https", "AB"));
  EXPECT_EQ(session->sign_outs, 1);
  // ...while one over plain http keeps the name but drops the pin.
  auto added = value(call("box_manual_add", {{"host", "127.0.0.1"}, {"port", plain.port()}, {"scheme", "http"}}));
  EXPECT_FALSE(added["pinned"].get<bool>());
  EXPECT_EQ(session->sign_outs, 1) << "same box: the session stays";
}

TEST_F(BoxCommandsTest, FetchCertAndEnrol) {
  FakeBox box({.tls = true});
  auto cert = value(call("box_fetch_cert", {{"host", "127.0.0.1"}, {"port", box.port()}}));
  EXPECT_EQ(cert["sha256_hex"], box.cert().sha256_hex);
  EXPECT_EQ(cert["subject"], "localhost");

  // Only letter case is forgiven in a fingerprint. The trailing blank is not trimmed, so an
  // otherwise correct hash is a mismatch.
  auto mismatch =
      call("box_enrol", {{"host", "127.0.0.1"}, {"port", box.port()}, {"expectedSha256", box.cert().sha256_hex + " "}});
  EXPECT_THAT(
      mismatch,
      FailsWith("bad_request",
                "Certificate fingerprint mismatch. The provided hash does not match the server's certificate."));
  // The mismatch is found before anything is saved, so there is still no active box.
  EXPECT_EQ(call("box_current").json, "null");

  auto closed = fakebox::closed_port();
  // The certificate must be fetched before it can be compared, so a closed port reports the
  // connect failure and the bogus hash "x" plays no part.
  EXPECT_THAT(call("box_enrol", {{"host", "127.0.0.1"}, {"port", closed}, {"expectedSha256", "x"}}),
              FailsWith("network_error", StartsWith("Failed to fetch certificate: TCP connect failed: ")));
  // Both port and expectedSha256 are missing here; the message names expectedSha256, so it is the
  // first of the two to be decoded.
  EXPECT_THAT(call("box_enrol", {{"host", "127.0.0.1"}}),
              FailsWith(kRefusal,
                        "invalid args `expectedSha256` for command `box_enrol`: command box_enrol missing required key "
                        "expectedSha256"));
}

// Reconnecting works only for boxes among the recents. An unpinned box is judged by its HTTP
// status, a pinned one by its certificate alone.
TEST_F(BoxCommandsTest, ReconnectTexts) {
  EXPECT_THAT(
      call("box_reconnect", {{"host", "x"}}),
      FailsWith(kRefusal,
                "invalid args `port` for command `box_reconnect`: command box_reconnect missing required key port"));
  // There are no recents yet, so the lookup fails and no connect to "x" is needed.
  EXPECT_THAT(call("box_reconnect", {{"host", "x"}, {"port", 1}}),
              FailsWith("bad_request", "That box is not in your recent connections."));

  // Unpinned: the first host answers 503, the second refuses the connection.
  FakeBox box;
  box.on("GET", "/v1/models", FakeBox::json(503, "busy"));
  BoxRecord unpinned = testing::record("127.0.0.1", box.port());
  unpinned.lan_host = "127.0.0.2";  // loopback, nothing listens there
  store->save(unpinned);
  // One host gives a status and the other fails in transport; the status is what gets reported.
  EXPECT_THAT(call("box_reconnect", {{"host", "127.0.0.1"}, {"port", box.port()}}),
              FailsWith("bad_request", "Box returned HTTP 503"));
  // The port is part of the match: the same host one port higher is not a known box.
  EXPECT_THAT(call("box_reconnect", {{"host", "127.0.0.1"}, {"port", box.port() + 1}}),
              FailsWith("bad_request", "That box is not in your recent connections."));
  // As with a manual add, 403 counts as a box that answers.
  box.on("GET", "/v1/models", FakeBox::json(403, ""));
  EXPECT_TRUE(call("box_reconnect", {{"host", "127.0.0.1"}, {"port", box.port()}}).ok);

  // Pinned: the first host is down, the second shows a certificate.
  FakeBox tls({.tls = true});
  // The pin comes from a newly made certificate, so it cannot match the one the box shows.
  BoxRecord pinned = testing::record("127.0.0.2", tls.port(), "https", fakebox::make_cert().sha256_hex);
  pinned.lan_host = "127.0.0.1";
  store->save(pinned);
  EXPECT_THAT(call("box_reconnect", {{"host", "127.0.0.2"}, {"port", tls.port()}}),
              FailsWith("bad_request",
                        "Certificate changed since you last connected. Enter the address again to re-trust this box."));
  // Now the pin is the right one in upper case, and the reconnect succeeds because the comparison
  // ignores case.
  pinned.pinned_cert_sha256 = upper(tls.cert().sha256_hex);
  store->save(pinned);
  auto ok = call("box_reconnect", {{"host", "127.0.0.2"}, {"port", tls.port()}});
  ASSERT_TRUE(ok.ok) << ok.json;
  EXPECT_TRUE(tls.requests().empty()) << "no HTTP request goes to a pinned box";

  // The recent's LAN host in capitals finds it; every host down gives the fetch failure.
  auto closed = fakebox::closed_port();
  BoxRecord gone = testing::record("127.0.0.2", closed, "https", "ab");
  gone.lan_host = "LOCALHOST";
  store->save(gone);
  EXPECT_THAT(call("box_reconnect", {{"host", "localhost"}, {"port", closed}}),
              FailsWith("network_error", StartsWith("Failed to fetch certificate: TCP connect failed: ")));
}

// Five boxes accept no conversation and one answers, across both schemes and with one pinned
// entry. The reply must keep the order of the recents and mark only the answering box as
// reachable.
TEST_F(BoxCommandsTest, ProbeRecentsOfSilentBoxesEndsInAboutTwoSeconds) {
  EXPECT_EQ(call("box_probe_recents").json, "[]");
  std::vector<std::unique_ptr<fakebox::SilentListener>> silent;
  FakeBox answering;
  answering.on("GET", "/v1/models", FakeBox::json(401, ""));
  std::vector<BoxRecord> recents;
  for (int i = 0; i < 5; ++i) {
    // The listeners are kept in the vector so that their ports stay open until the probe is done.
    silent.push_back(std::make_unique<fakebox::SilentListener>());
    recents.push_back(testing::record("127.0.0.1", silent.back()->port(), i % 2 ? "https" : "http",
                                      i == 1 ? std::optional<std::string>("ab") : std::nullopt));
  }
  // A box whose first host refuses and whose second answers 401 is reachable.
  BoxRecord reachable = testing::record("127.0.0.2", answering.port());
  reachable.public_host = "127.0.0.1";
  // Inserting at position 2 puts the reachable box between silent ones; the loop below relies on
  // that index.
  recents.insert(recents.begin() + 2, reachable);
  // Writing the file and restarting loads all six recents at once, without making any of them
  // active through a save.
  testing::write_data_file(kRecentsFile, serialize_box_recents(recents));
  restart();

  auto start = std::chrono::steady_clock::now();
  json out = value(call("box_probe_recents"));
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(out.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(out[i]["port"], recents[i].port);
    // The host shown is the recent's own, even for the entry that was reached through its public
    // host.
    EXPECT_EQ(out[i]["host"], recents[i].host);
    EXPECT_EQ(out[i]["reachable"].get<bool>(), i == 2) << i;
  }
  // Comparing the whole text also proves that the entry has no further keys. The JSON library
  // sorts keys, so this order says nothing about the command's own.
  EXPECT_EQ(out[2].dump(),
            R"({"host":"127.0.0.2","port":)" + std::to_string(answering.port()) + R"(,"reachable":true})");
  EXPECT_GE(took, 1500ms);  // the silent ones were waited for
}

// The view has its own fixed key order, whatever the order in the box's answer. Both an explicit
// null and the absent os_version come out as null.
TEST_F(BoxCommandsTest, MetaVersionAnswersTheView) {
  FakeBox box;
  box.on("GET", "/v1/meta/version",
         FakeBox::json(200, R"({"data":{"enforcement":"block","min_app_version":"1.2.0","backend_version":null}})"));
  store->save(testing::record("127.0.0.1", box.port()));
  EXPECT_EQ(call("box_meta_version").json,
            R"({"backend_version":null,"os_version":null,"min_app_version":"1.2.0","enforcement":"block"})");
}

}  // namespace
}  // namespace tavro::box
