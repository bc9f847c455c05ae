/*
 * Checks how a base URL is chosen for the active box: which hosts are candidates, in what order
 * they are probed and how long a choice is kept. The fixture swaps the store's clock and connect
 * function for scripted ones, so a test decides which hosts answer and reads back which were
 * tried. Connects can run on a probe thread, so the script's state is shared under a mutex. The
 * ProbeTcp test uses real sockets instead.
 */
#include "box/base_url.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "box/box_http.h"
#include "box/box_store.h"
#include "box_test_env.h"
#include "fakebox/fake_box.h"
#include "fakebox/raw_server.h"

namespace tavro::box {
namespace {

using namespace ::tavro::testing::matchers;
using namespace std::chrono_literals;

// A scripted network: which hosts answer, how long a connect takes, and what was tried.
class BaseUrlTest : public testing::BoxStoreTest {
 protected:
  void SetUp() override {
    BoxStoreTest::SetUp();
    BoxStoreDeps deps;
    // The clock is a fixture member, so the shared pointer gets a deleter that does nothing; the
    // default one would delete an object that was never allocated on its own.
    deps.clock = std::shared_ptr<const Clock>(&clock_, [](const Clock*) {});
    // Records the attempt and settles the result under the lock, then waits on the gate with the
    // lock released. Waiting inside the lock would block wait_tried(), tried() and further
    // connects.
    deps.connect = [this](const std::string& host, std::uint16_t) {
      std::shared_ptr<tavro::testing::Gate> gate;
      bool ok;
      {
        std::lock_guard lock(mu_);
        tried_.push_back(host);
        ok = answering_.count(host) > 0;
        // Copying the shared pointer keeps the gate alive for this thread even when the fixture is
        // gone.
        if (held_.count(host)) gate = hold_;
        cv_.notify_all();
      }
      if (gate) gate->wait();  // touches only the gate: the probe thread may outlive the test
      return ok;
    };
    use_deps(std::move(deps));
  }
  void TearDown() override { hold_->open(); }
  // Connects to `host` hang until the test ends or release() is called.
  void hold(const std::string& host) {
    // Holding only delays the connect. The host must also be passed to answer() for the connect to
    // succeed once the gate opens.
    std::lock_guard lock(mu_);
    held_.insert(host);
  }
  void release() { hold_->open(); }
  // Waits until a connect to `host` has begun.
  bool wait_tried(const std::string& host) {
    // Looks in the same list that tried() empties, so a call to tried() in between hides an
    // earlier connect. Returns false if none shows up within 30 seconds.
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 30s, [&] { return std::count(tried_.begin(), tried_.end(), host) > 0; });
  }
  // Hands over the list and empties it, so each call reports only the connects since the one
  // before.
  std::vector<std::string> tried() {
    std::lock_guard lock(mu_);
    auto t = tried_;
    tried_.clear();
    return t;
  }
  void answer(const std::string& host) {
    std::lock_guard lock(mu_);
    answering_.insert(host);
  }
  void silence(const std::string& host) {
    std::lock_guard lock(mu_);
    answering_.erase(host);
  }
  void advance(std::chrono::milliseconds d) { clock_.advance(d); }

  // Guards tried_, answering_ and held_, which the test thread and probe threads both touch.
  std::mutex mu_;
  std::vector<std::string> tried_;
  std::set<std::string> answering_;
  std::condition_variable cv_;
  std::set<std::string> held_;
  // One gate serves all held hosts, so release() frees every one of them together.
  std::shared_ptr<tavro::testing::Gate> hold_ = std::make_shared<tavro::testing::Gate>();
  ManualClock clock_;
};

// An empty variable counts as set and gives an empty URL; only an unset one gives the default. The
// text is returned as it stands, trailing slash included, and nothing is probed.
TEST_F(BaseUrlTest, WithoutABoxTheEnvironmentOrTheDefault) {
  EXPECT_EQ(box_base_url(*store), "http://127.0.0.1:3000");
  setenv("TAVRO_BOX_URL", "https://example.test:9/", 1);
  EXPECT_EQ(box_base_url(*store), "https://example.test:9/");
  setenv("TAVRO_BOX_URL", "", 1);
  EXPECT_EQ(box_base_url(*store), "");
  unsetenv("TAVRO_BOX_URL");
  EXPECT_TRUE(tried().empty());
}

TEST_F(BaseUrlTest, CandidateOrderAndDedupe) {
  BoxRecord r = testing::record("192.168.1.20", 443, "https");
  r.name = "Office (Tavro-Kitchen)";
  r.lan_host = "TAVRO-KITCHEN.local.";
  r.public_host = "box.example";
  EXPECT_EQ(probe_candidates(r), (std::vector<std::string>{"TAVRO-KITCHEN.local", "box.example", "192.168.1.20"}));
  BoxRecord pub = testing::record("box.example.", 443);
  pub.lan_host = "10.0.0.2";
  pub.public_host = "BOX.example";
  EXPECT_EQ(probe_candidates(pub), (std::vector<std::string>{"BOX.example", "10.0.0.2"}));
  // Texts that are no host names are never candidates.
  BoxRecord evil = testing::record("10.0.0.3", 1);
  evil.public_host = "evil.example/#";
  EXPECT_EQ(probe_candidates(evil), (std::vector<std::string>{"10.0.0.3"}));
}

// Probing stops at the first host that answers, so box.example is not tried at first. At 14
// seconds the choice still holds though its host went silent; at exactly 15 it has expired and
// both hosts are probed in order.
TEST_F(BaseUrlTest, FirstAnsweringCandidateIsChosenAndCachedFor15Seconds) {
  BoxRecord r = testing::record("box.example", 8443, "https");
  r.lan_host = "tavro-kitchen.local";
  store->save(r);
  answer("tavro-kitchen.local");
  answer("box.example");
  EXPECT_EQ(box_base_url(*store), "https://tavro-kitchen.local:8443");
  EXPECT_EQ(tried(), (std::vector<std::string>{"tavro-kitchen.local"}));

  silence("tavro-kitchen.local");
  advance(14s);
  EXPECT_EQ(box_base_url(*store), "https://tavro-kitchen.local:8443") << "fresh entry used without probing";
  EXPECT_TRUE(tried().empty());
  advance(1s);
  EXPECT_EQ(box_base_url(*store), "https://box.example:8443");
  EXPECT_EQ(tried(), (std::vector<std::string>{"tavro-kitchen.local", "box.example"}));
}

// Two calls make two connects, because a private address is probed afresh each time.
TEST_F(BaseUrlTest, PrivateAddressesAreNeverCached) {
  store->save(testing::record("192.168.1.20", 3000));
  answer("192.168.1.20");
  EXPECT_EQ(box_base_url(*store), "http://192.168.1.20:3000");
  EXPECT_EQ(box_base_url(*store), "http://192.168.1.20:3000");
  EXPECT_EQ(tried().size(), 2u);
}

// Both hosts are tried and fail, yet the first candidate, the public name, is still returned. That
// choice is cached too, so the second call makes no connect.
TEST_F(BaseUrlTest, NoCandidateAnswersFirstIsUsedAndCached) {
  BoxRecord r = testing::record("10.0.0.9", 1);
  r.public_host = "pub.example";
  store->save(r);
  EXPECT_EQ(box_base_url(*store), "http://pub.example:1");
  EXPECT_EQ(tried().size(), 2u);
  EXPECT_EQ(box_base_url(*store), "http://pub.example:1");
  EXPECT_TRUE(tried().empty());
}

// "localhost" is a name, not a private address, so its choice is cached like a public name's.
TEST_F(BaseUrlTest, RealTransportFailureForgetsTheHostARealStatusDoesNot) {
  // The scripted connect only steers the choice of host; the calls themselves go to this box over
  // real HTTP.
  fakebox::FakeBox box;
  box.on("GET", "/v1/missing", fakebox::FakeBox::json(404, "no"));
  store->save(testing::record("localhost", box.port()));
  session->has_session = true;
  answer("localhost");
  auto call = [this](const char* path) { return box_call_no_content(*store, BoxCall{.method = "GET", .path = path}); };
  EXPECT_THAT(call("/v1/missing"), FailsWith("not_found", _));
  EXPECT_EQ(tried().size(), 1u);
  EXPECT_THAT(call("/v1/missing"), FailsWith("not_found", _));
  EXPECT_TRUE(tried().empty()) << "a box answer keeps the cached host";

  store->save(testing::record("localhost", fakebox::closed_port()));
  session->has_session = true;  // the change of box signed out
  EXPECT_THAT(call("/v1/x"), FailsWith("network_error", _));
  // Drops the connects of the first failing call, so the count below belongs to the second call
  // alone.
  tried();
  EXPECT_THAT(call("/v1/x"), FailsWith("network_error", _));
  EXPECT_EQ(tried().size(), 1u) << "the transport failure forgot the host, so the next call probes";
}

TEST_F(BaseUrlTest, HangingCandidateIsSkippedAfterTheWait) {
  BoxRecord r = testing::record("slow.example", 1);
  r.lan_host = "tavro-x.local";
  store->save(r);
  hold("tavro-x.local");  // would answer, but only after the wait
  answer("tavro-x.local");
  answer("slow.example");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(box_base_url(*store), "http://slow.example:1");
  // The 100 ms of slack allows for a wait that ends slightly early; the check is that the held
  // host was really waited for.
  EXPECT_GE(std::chrono::steady_clock::now() - start, kHostProbeWait - 100ms);
}

// The save lands while old.example is still being probed. The probe may return its own result to
// its caller, but storing it would send later calls to the former box.
TEST_F(BaseUrlTest, ProbeThatFinishesAfterASaveDoesNotRefillTheCache) {
  store->save(testing::record("old.example", 1));
  answer("old.example");
  answer("new.example");
  hold("old.example");
  std::string late;
  std::thread probe([&] { late = box_base_url(*store); });
  EXPECT_TRUE(wait_tried("old.example"));  // the probe is under way
  store->save(testing::record("new.example", 1));
  release();
  probe.join();
  EXPECT_EQ(late, "http://old.example:1");
  // Clears the connect to old.example, so the last check sees only what the new box caused.
  tried();
  EXPECT_EQ(box_base_url(*store), "http://new.example:1");
  EXPECT_EQ(tried(), (std::vector<std::string>{"new.example"}));
}

// Without brackets the colons of the address could not be told from the one before the port.
TEST_F(BaseUrlTest, Ipv6HostsAreBracketed) {
  store->save(testing::record("fd00::5", 3000));
  answer("fd00::5");
  EXPECT_EQ(box_base_url(*store), "http://[fd00::5]:3000");
}

TEST(ProbeTcp, RealConnectToLoopback) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  // The port stays zero from the initialisation, so bind picks a free one and getsockname reads it
  // back.
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // No accept is needed: the kernel completes connects to a listening socket from its backlog.
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  std::uint16_t port = ntohs(a.sin_port);
  EXPECT_TRUE(probe_tcp("127.0.0.1", port));
  ::close(fd);
  EXPECT_FALSE(probe_tcp("127.0.0.1", port));
  EXPECT_FALSE(probe_tcp("a@b", port));
}

}  // namespace
}  // namespace tavro::box
