// LAN discovery against a fake browser: browse time, mapping, merging and order, failures,
// plus the real Avahi browser where no daemon can be reached.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "box/box_store.h"
#include "box/mdns.h"
#include "ipc/command_table.h"
#include "platform/linux/avahi_browser.h"
#include "support/call_command.h"

namespace tavro {
namespace {

using platform::MdnsAddress;
using platform::MdnsFailure;
using platform::MdnsService;
using platform::MdnsTxtProperty;
using namespace ::tavro::testing::matchers;
using V = MdnsAddress::Family;

// Hands out scripted services, or fails, and records what it was asked.
class FakeBrowser : public platform::MdnsBrowser {
 public:
  std::vector<MdnsService> services;
  // When set, browse returns this failure before it looks at throw_in_browse or delivers a
  // service, so a case that wants the exception must leave it empty.
  std::optional<MdnsFailure> failure;
  bool throw_in_browse = false;
  std::string asked_type;
  std::optional<std::chrono::milliseconds> asked_duration;

  // Records the request first, so it is known even when the answer is a failure or an exception.
  // The scripted services go to on_service in list order on the calling thread, before the call
  // returns; the duration is noted but not waited for.
  Result<void, MdnsFailure> browse(std::string_view service_type, std::chrono::milliseconds duration,
                                   const std::function<void(const MdnsService&)>& on_service) override {
    asked_type = service_type;
    asked_duration = duration;
    if (failure) return err(*failure);
    if (throw_in_browse) throw std::runtime_error("browser thread panicked");
    for (const auto& s : services) on_service(s);
    return {};
  }
};

MdnsService service(std::string full_name, std::string host, std::uint16_t port, std::vector<MdnsTxtProperty> txt = {},
                    std::vector<MdnsAddress> addresses = {}) {
  return MdnsService{std::move(full_name), std::move(host), port, std::move(txt), std::move(addresses)};
}

// Runs the command as the page would and answers {ok, json}.
ipc::Reply invoke(platform::MdnsBrowser* browser, nlohmann::json args) {
  static const ipc::CommandTable table = ipc::build_command_table();
  static ipc::AppContext ctx{.box = box::BoxStore::create()};
  // The context lives on between tests while the browser belongs to the caller, so the pointer is
  // replaced before each command runs.
  ctx.mdns = browser;
  return testing::call_command(table, ctx, "mdns_browse", std::move(args));
}

// The ends of the range, 1 and 10000, are passed on as milliseconds. A missing or null value, 0
// and 10001 are not errors: the command succeeds and browses for 3000 ms. The cast of -1 makes
// 18446744073709551615, held in JSON as an unsigned integer, so it counts as too large and not as
// negative.
TEST(MdnsBrowseTime, OutOfRangeValuesBrowseForThreeSeconds) {
  struct Case {
    nlohmann::json args;
    long long ms;
  } cases[] = {
      {nlohmann::json::object(), 3000}, {{{"timeoutMs", nullptr}}, 3000},           {{{"timeoutMs", 0}}, 3000},
      {{{"timeoutMs", 10001}}, 3000},   {{{"timeoutMs", std::uint64_t(-1)}}, 3000}, {{{"timeoutMs", 1}}, 1},
      {{{"timeoutMs", 10000}}, 10000},
  };
  for (const auto& c : cases) {
    FakeBrowser fake;
    ipc::Reply r = invoke(&fake, c.args);
    EXPECT_TRUE(r.ok) << c.args;
    EXPECT_EQ(r.json, "[]") << c.args;
    ASSERT_TRUE(fake.asked_duration) << c.args;
    EXPECT_EQ(fake.asked_duration->count(), c.ms) << c.args;
    EXPECT_EQ(fake.asked_type, "_tavro._tcp.local.");
  }
}

// Unlike 0 or 10001, which fall back to three seconds, a negative number, a fraction and a number
// in quotes fail as arguments, and the error names both the argument and the command.
TEST(MdnsBrowseTime, NonIntegerTimeoutIsRefusedBeforeBrowsing) {
  for (nlohmann::json bad : {nlohmann::json(-1), nlohmann::json(1.5), nlohmann::json("3000")}) {
    FakeBrowser fake;
    ipc::Reply r = invoke(&fake, {{"timeoutMs", bad}});
    EXPECT_FALSE(r.ok);
    // rfind with position 0 can match at the very start alone, so this is a prefix test. The reply
    // is a JSON string, hence the leading quote, and the reason after the colon is left open.
    EXPECT_EQ(r.json.rfind("\"invalid args `timeoutMs` for command `mdns_browse`: ", 0), 0u) << r.json;
    // The fake sets the duration as soon as it is called, so an empty one shows that browse was
    // not reached.
    EXPECT_FALSE(fake.asked_duration) << bad;
  }
}

TEST(MdnsMapping, ServiceBecomesAnItem) {
  // In UTF-8 these blanks take two and three bytes, so the case using them fails if trimming
  // handles single-byte ASCII blanks alone.
  const std::string nbsp = "\u00A0", ideographic = "\u3000";
  struct Case {
    const char* what;
    MdnsService in;
    // Empty when the service must be dropped altogether, unlike a box whose name or public host is
    // null, which is still an item.
    std::optional<box::DiscoveredBox> out;
  } cases[] = {
      {"plain announcement",
       service("Tavro Kitchen._tavro._tcp.local.", "tavro-kitchen.local.", 8443, {{"public_hostname", " x.example. "}},
               {{V::V4, "192.168.1.20"}}),
       box::DiscoveredBox{"Tavro Kitchen", "tavro-kitchen.local", 8443, "x.example"}},
      {"every trailing dot goes, case kept", service("a._tavro._tcp.local.", "Box.Local..", 1),
       box::DiscoveredBox{"a", "Box.Local", 1, std::nullopt}},
      {"name without a dot is whole", service("solo", "h.local", 2),
       box::DiscoveredBox{"solo", "h.local", 2, std::nullopt}},
      {"name starting with a dot is null", service(".hidden._tavro._tcp.local.", "h.local", 3),
       box::DiscoveredBox{std::nullopt, "h.local", 3, std::nullopt}},
      {"dots-only host: first IPv4 in the set's order",
       service("b._tavro._tcp.local.", "...", 4, {}, {{V::V6, "fe80::1"}, {V::V4, "10.0.0.7"}, {V::V4, "10.0.0.8"}}),
       box::DiscoveredBox{"b", "10.0.0.7", 4, std::nullopt}},
      {"empty host, IPv6 only: skipped", service("c._tavro._tcp.local.", "", 5, {}, {{V::V6, "fd00::1"}}),
       std::nullopt},
      {"empty host, no address: skipped", service("c._tavro._tcp.local.", "", 5), std::nullopt},
      {"host that would reshape a URL: its IPv4 instead",
       service("d._tavro._tcp.local.", "evil.example/#", 6, {}, {{V::V4, "192.168.1.9"}}),
       box::DiscoveredBox{"d", "192.168.1.9", 6, std::nullopt}},
      {"host with a user part and no IPv4: skipped", service("d._tavro._tcp.local.", "a@b.local", 6), std::nullopt},
      {"TXT key in capitals, Unicode blanks trimmed",
       service("e", "h.local", 7, {{"PUBLIC_HOSTNAME", nbsp + "box.example." + ideographic}}),
       box::DiscoveredBox{"e", "h.local", 7, "box.example"}},
      {"first matching key wins, even when empty",
       service("f", "h.local", 8, {{"other", "x"}, {"Public_Hostname", ""}, {"public_hostname", "late.example"}}),
       box::DiscoveredBox{"f", "h.local", 8, std::nullopt}},
      {"blanks only", service("g", "h.local", 9, {{"public_hostname", "   "}}),
       box::DiscoveredBox{"g", "h.local", 9, std::nullopt}},
      {"no value", service("g", "h.local", 9, {{"public_hostname", std::nullopt}}),
       box::DiscoveredBox{"g", "h.local", 9, std::nullopt}},
      {"not UTF-8", service("g", "h.local", 9, {{"public_hostname", std::string("box\xff.example")}}),
       box::DiscoveredBox{"g", "h.local", 9, std::nullopt}},
      {"public host that would reshape a URL", service("g", "h.local", 9, {{"public_hostname", "evil.example/#"}}),
       box::DiscoveredBox{"g", "h.local", 9, std::nullopt}},
      {"public host with inner blank", service("g", "h.local", 9, {{"public_hostname", "a b.example"}}),
       box::DiscoveredBox{"g", "h.local", 9, std::nullopt}},
      {"public host as an IP literal", service("g", "h.local", 9, {{"public_hostname", "203.0.113.5"}}),
       box::DiscoveredBox{"g", "h.local", 9, "203.0.113.5"}},
  };
  for (const auto& c : cases) {
    auto got = box::discovered_box_from(c.in);
    EXPECT_EQ(got.has_value(), c.out.has_value()) << c.what;
    // Both sides must hold a value before they are read; a mismatch is already reported above.
    // Comparing the JSON text covers null fields too and shows both items in full when they
    // differ.
    if (got && c.out) {
      EXPECT_EQ(box::to_json(*got).dump(), box::to_json(*c.out).dump()) << c.what;
    }
  }
}

// The first and fifth services differ in letter case and a trailing dot, yet count as one host on
// port 443; the later one supplies name, host spelling and public host, so Old vanishes. Order
// follows text, not numbers: box.local with 10443 comes before box.local with 443 because '1'
// sorts before '4'. The service without a host sorts by its IPv4 address, and the one with IPv6
// alone yields no item.
TEST(MdnsBrowse, RepeatsMergeByHostAndPortAndItemsSortByKeyBytes) {
  FakeBrowser fake;
  fake.services = {
      service("Old._tavro._tcp.local.", "TAVRO-KITCHEN.local.", 443),
      service("box443._tavro._tcp.local.", "box.local", 443),
      service("box10443._tavro._tcp.local.", "box.local", 10443),
      service("byaddr._tavro._tcp.local.", "", 443, {}, {{V::V4, "192.168.1.20"}}),
      service("New._tavro._tcp.local.", "tavro-kitchen.local", 443, {{"public_hostname", "k.example."}}),
      service("skipped._tavro._tcp.local.", "", 1, {}, {{V::V6, "fe80::2"}}),
  };
  ipc::Reply r = invoke(&fake, {{"timeoutMs", 5}});
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.json, R"([{"name":"byaddr","host":"192.168.1.20","port":443,"public_host":null},)"
                    R"({"name":"box10443","host":"box.local","port":10443,"public_host":null},)"
                    R"({"name":"box443","host":"box.local","port":443,"public_host":null},)"
                    R"({"name":"New","host":"tavro-kitchen.local","port":443,"public_host":"k.example"}])");
}

// A returned failure gets a message prefix chosen by its stage, followed by its own text. An
// exception leaving browse must not escape the command: it becomes the same error code, with "Scan
// failed" before its what() text.
TEST(MdnsBrowse, FailuresAnswerNetworkErrors) {
  struct Case {
    std::optional<MdnsFailure> failure;
    bool throws;
    const char* json;
  } cases[] = {
      {MdnsFailure{MdnsFailure::Stage::Create, "Daemon not running"}, false,
       R"({"code":"network_error","message":"Failed to create mDNS daemon: Daemon not running"})"},
      {MdnsFailure{MdnsFailure::Stage::Start, "Bad state"}, false,
       R"({"code":"network_error","message":"Failed to start mDNS browse: Bad state"})"},
      {std::nullopt, true, R"({"code":"network_error","message":"Scan failed: browser thread panicked"})"},
  };
  for (const auto& c : cases) {
    FakeBrowser fake;
    fake.failure = c.failure;
    fake.throw_in_browse = c.throws;
    ipc::Reply r = invoke(&fake, nlohmann::json::object());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.json, c.json);
  }
}

// The real browser where the system bus (and so the daemon) cannot be reached.
TEST(AvahiBrowser, WithoutADaemonTheCommandCannotCreateTheBrowser) {
  // Nothing here creates this socket, so connecting to the bus fails even on a machine where the
  // real daemon runs.
  auto missing = std::filesystem::temp_directory_path() / "tavro-mdns-no-bus" / "system_bus_socket";
  // Set before the browser is made, so it is in place whenever the connection is tried. The 1
  // replaces an address already present.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + missing.string()).c_str(), 1);
  platform::AvahiBrowser avahi;
  ipc::Reply r = invoke(&avahi, {{"timeoutMs", 50}});
  EXPECT_FALSE(r.ok);
  EXPECT_THAT(r, FailsWith("network_error", "Failed to create mDNS daemon: Daemon not running"));
}

}  // namespace
}  // namespace tavro
